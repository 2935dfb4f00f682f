/*
 * Serves the program's sector reads and writes from ordinary files, so the boot-sector code can
 * run without touching a drive. UseTestDisks takes the folder from the environment,
 * MakeDiskImageRoads puts it in the roads' context pointer, and each read or write road turns that
 * pointer back into a folder and builds the file name for its drive. The files are opened anew on
 * every call, so a write through the ATA road is seen by the next read of the same image.
 */
#include "app/exe/disk_image_roads_win.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "app/app_context_win.h"
#include "mbr/sector_roads_win.h"
#include "platform/error_text_win.h"
#include "platform/handles_win.h"

namespace {

// CHS sector numbers run from 1 to 63 on cylinder 0, head 0: the only part of the address space
// the boot-sector roads use.
constexpr std::uint32_t kLastChsSector = 63;

// The context must be the wstring that MakeDiskImageRoads stored. Folder "D:\img", drive 0 and
// road "ata" give "D:\img\drive0_ata.img"; a folder that already ends in a slash gets no second
// one.
std::wstring ImagePath(void* context, std::uint32_t drive, const wchar_t* road) {
  const std::wstring& folder = *static_cast<const std::wstring*>(context);
  std::wstring path = folder;
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
  return path + L"drive" + std::to_wstring(drive) + L"_" + road + L".img";
}

// The image offset of a CHS sector number; false for what a drive in CHS mode has no sector at.
bool ChsOffset(std::uint32_t address, LONG& offset) {
  // Zero is refused before the subtraction, which would wrap around. Sector 1 gives offset 0,
  // sector 2 gives 512 and sector 63 gives 31744, so the cast to LONG loses nothing.
  if (address == 0 || address > kLastChsSector) return false;
  offset = static_cast<LONG>((address - 1) * kSectorSize);
  return true;
}

bool ReadImage(const std::wstring& path, LONG offset, std::uint8_t* buffer) {
  Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, 0, nullptr));
  if (!file) return false;
  if (SetFilePointer(file.get(), offset, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return false;
  std::uint8_t sector[kSectorSize];
  DWORD got = 0;
  // Seeking past the end of a file succeeds, so an offset outside the image shows up here as a
  // short read. The local sector keeps such partial data out of the caller's buffer.
  if (!ReadFile(file.get(), sector, kSectorSize, &got, nullptr) || got != kSectorSize) return false;
  std::memcpy(buffer, sector, kSectorSize);
  return true;
}

bool ReadUser(void* context, std::uint8_t* buffer, std::uint32_t drive) {
  return ReadImage(ImagePath(context, drive, L"user"), 0, buffer);
}

bool ReadScsi(void* context, std::uint8_t* buffer, std::uint32_t drive) {
  return ReadImage(ImagePath(context, drive, L"scsi"), 0, buffer);
}

bool ReadAta(void* context, std::uint16_t, std::uint32_t address, std::uint8_t* buffer, std::uint32_t drive,
             std::uint8_t) {
  LONG offset = 0;
  if (!ChsOffset(address, offset)) return false;
  return ReadImage(ImagePath(context, drive, L"ata"), offset, buffer);
}

// Drive comes before address here, while ReadAta takes address first; both are 32-bit, so swapping
// them would still compile.
bool WriteAta(void* context, std::wstring& error, std::uint16_t, const std::uint8_t* buffer, std::uint32_t drive,
              std::uint32_t address, std::uint8_t) {
  const std::wstring path = ImagePath(context, drive, L"ata");
  Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) {
    error = L"CreateFile failed with error : " + ErrorText(GetLastError());
    return false;
  }
  // A drive answers a sector it does not have with "sector not found"; the image never grows.
  LONG offset = 0;
  LARGE_INTEGER size = {};
  // The whole sector must lie inside the file: address 3 has offset 1024 and needs an image of at
  // least 1536 bytes. WriteFile would otherwise extend the file.
  if (!ChsOffset(address, offset) || !GetFileSizeEx(file.get(), &size) ||
      size.QuadPart < static_cast<LONGLONG>(offset) + kSectorSize) {
    error = L"DeviceIoControl failed with error : " + ErrorText(ERROR_SECTOR_NOT_FOUND);
    return false;
  }
  DWORD written = 0;
  if (SetFilePointer(file.get(), offset, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
      !WriteFile(file.get(), buffer, kSectorSize, &written, nullptr) || written != kSectorSize) {
    error = L"DeviceIoControl failed with error : " + ErrorText(GetLastError());
    return false;
  }
  return true;
}

void ReadInfo(void*, MbrView& view, DebugLog& log) { ReadDiskInfo(view, log); }

}  // namespace

bool MakeDiskImageRoads(const std::wstring& folder, SectorRoads& roads) {
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
  // The roads are used until the process ends, so the folder they read is never freed.
  roads.context = new std::wstring(folder);
  roads.read_user = ReadUser;
  roads.read_scsi = ReadScsi;
  roads.read_ata = ReadAta;
  roads.write_ata = WriteAta;
  roads.read_disk_info = ReadInfo;
  return true;
}

void UseTestDisks(AppContext& context) {
  wchar_t folder[MAX_PATH] = {};
  DWORD length = GetEnvironmentVariableW(L"OX_TEST_DISKS", folder, MAX_PATH);
  // The call returns 0 when the variable is unset and the needed size when the buffer is too
  // small; either way the context keeps its roads.
  if (length == 0 || length >= MAX_PATH) return;
  // Static because the context keeps a pointer to it after this function returns.
  static SectorRoads roads;
  if (MakeDiskImageRoads(folder, roads)) context.sector_roads = &roads;
}
