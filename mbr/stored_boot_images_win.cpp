/*
 * Hands out boot sector images from the program's resources through a constant table with one
 * loader.
 */
#include "mbr/stored_boot_images_win.h"

#include <algorithm>

#include "platform/program_resource_win.h"

namespace {

bool LoadImage(void*, int id, std::array<std::uint8_t, 512>& image) {
  std::span<const std::uint8_t> bytes = ProgramResource(L"BINARY", static_cast<std::uint32_t>(id));
  // A longer resource is cut to 512 bytes; a shorter one leaves `image` untouched.
  if (bytes.size() < image.size()) return false;
  std::copy(bytes.begin(), bytes.begin() + image.size(), image.begin());
  return true;
}

}  // namespace

const StoredBootImages& ProgramBootImages() {
  static const StoredBootImages images{nullptr, &LoadImage};
  return images;
}
