#include "mbr/stored_boot_images_win.h"

#include <windows.h>

#include <cstring>

namespace {

bool LoadImage(void*, int id, std::array<std::uint8_t, 512>& image) {
  HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(id), L"BINARY");
  if (resource == nullptr || SizeofResource(nullptr, resource) < image.size()) return false;
  HGLOBAL loaded = LoadResource(nullptr, resource);
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr) return false;
  std::memcpy(image.data(), bytes, image.size());
  return true;
}

}  // namespace

const StoredBootImages& ProgramBootImages() {
  static const StoredBootImages images{nullptr, &LoadImage};
  return images;
}
