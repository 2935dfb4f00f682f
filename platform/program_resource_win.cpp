/*
 * Finds a resource and returns a view of its bytes in the mapped image; nothing is copied, and the
 * caller frees nothing.
 */
#include "platform/program_resource_win.h"

#include <windows.h>

std::span<const std::uint8_t> ProgramResource(const wchar_t* type, std::uint32_t id) {
  // A null module means the executable that started the process.
  HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(id), type);
  if (resource == nullptr) return {};
  DWORD size = SizeofResource(nullptr, resource);
  HGLOBAL loaded = LoadResource(nullptr, resource);
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr || size == 0) return {};
  return {static_cast<const std::uint8_t*>(bytes), size};
}
