/*
 * Builds the generated names and recognises them by their exact shape: 0xA3 becomes "a3", high
 * half first, while "A3" is refused.
 */
#include "service/upload_files.h"

std::string upload_file_name(const std::uint8_t random[16]) {
  static const char kDigits[] = "0123456789abcdef";
  std::string name = "upload-";
  for (int i = 0; i < 16; ++i) {
    name += kDigits[random[i] >> 4];
    name += kDigits[random[i] & 15];
  }
  return name + ".bin";
}

bool is_upload_file_name(std::string_view name) {
  constexpr std::string_view kStart = "upload-";
  constexpr std::string_view kEnd = ".bin";
  // Checked first, so that the substr calls below stay in range and exactly 32 characters remain
  // between start and end.
  if (name.size() != kStart.size() + 32 + kEnd.size()) return false;
  if (name.substr(0, kStart.size()) != kStart || name.substr(name.size() - kEnd.size()) != kEnd) return false;
  for (char c : name.substr(kStart.size(), 32)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string partial_upload_name(const std::string& name) { return name + ".part"; }
