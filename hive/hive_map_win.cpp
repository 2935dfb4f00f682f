#include <io.h>
#include <share.h>
#include <windows.h>

#include "hive/hive_map.h"

void HiveUnmap::operator()(std::uint8_t* view) const {
  if (view) UnmapViewOfFile(view);
}

std::FILE* open_hive_file(const std::string& file_name, bool& read_only) {
  // Without write sharing: a view shows what the file holds, and a hive rewritten by someone else
  // between a bounds check and the read it guards would be read out of bounds.
  read_only = false;
  if (std::FILE* file = _fsopen(file_name.c_str(), "r+b", _SH_DENYWR)) return file;
  read_only = true;
  return _fsopen(file_name.c_str(), "rb", _SH_DENYWR);
}

HiveMapping map_hive_file(std::FILE* file, std::size_t size) {
  if (size == 0) return HiveMapping(nullptr, HiveUnmap{0});
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (handle == INVALID_HANDLE_VALUE) return HiveMapping(nullptr, HiveUnmap{0});
  // PAGE_WRITECOPY needs only read access, so read-only files map the same way.
  HANDLE section = CreateFileMappingW(handle, nullptr, PAGE_WRITECOPY, 0, 0, nullptr);
  if (!section) return HiveMapping(nullptr, HiveUnmap{0});
  void* view = MapViewOfFile(section, FILE_MAP_COPY, 0, 0, size);
  CloseHandle(section);  // the view keeps the section
  if (!view) return HiveMapping(nullptr, HiveUnmap{0});
  return HiveMapping(static_cast<std::uint8_t*>(view), HiveUnmap{size});
}
