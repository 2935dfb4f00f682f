/*
 * Finds a program text in the string table of the chosen language, and leaves the search to
 * LoadStringW when that yields nothing. LookupText reads the current choice, LanguageIdForChoice
 * turns it into a language id, and load_text tries that language's block first. No text or choice
 * is cached between calls.
 */
#include "platform/string_table_win.h"

namespace {

// A string-table resource holds 16 counted strings; block n holds ids 16*(n-1) to 16*n-1.
bool FindInBlock(HINSTANCE instance, std::uint32_t id, std::uint16_t language_id, std::wstring& text) {
  // Id 35 lies in block 35 / 16 + 1 = 3 at index 35 % 16 = 3, so three strings are stepped over to
  // reach it.
  HRSRC resource = FindResourceExW(instance, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(id / 16 + 1), language_id);
  if (resource == nullptr) return false;
  HGLOBAL loaded = LoadResource(instance, resource);
  DWORD size = SizeofResource(instance, resource);
  const auto* data = static_cast<const WCHAR*>(loaded != nullptr ? LockResource(loaded) : nullptr);
  if (data == nullptr) return false;
  const std::size_t count = size / sizeof(WCHAR);
  std::size_t at = 0;
  for (std::uint32_t index = 0; index < 16; ++index) {
    if (at >= count) return false;
    std::size_t length = data[at++];
    if (length > count - at) return false;
    if (index == id % 16) {
      // An empty slot counts as missing, which lets load_text fall back.
      if (length == 0) return false;
      text.assign(data + at, length);
      return true;
    }
    at += length;
  }
  return false;
}

}  // namespace

std::uint16_t LanguageIdForChoice(std::uint32_t choice) {
  static const std::uint16_t kLanguageIds[] = {12, 1033, 1029, 1031, 1032, 1046, 1051,
                                               1028, 1043, 1034, 1049, 1045, 1040, 1042};
  if (choice < 1 || choice > 14) return 0;
  return kLanguageIds[choice - 1];
}

std::wstring load_text(HINSTANCE instance, std::uint32_t id, std::uint16_t language_id) {
  std::wstring text;
  if (language_id != 0 && FindInBlock(instance, id, language_id, text)) return text;
  const WCHAR* direct = nullptr;
  // With a buffer size of 0, LoadStringW stores a pointer to the resource text itself, which need
  // not end in a null; hence the copy by length.
  int length = LoadStringW(instance, id, reinterpret_cast<LPWSTR>(&direct), 0);
  if (length > 0 && direct != nullptr) text.assign(direct, static_cast<std::size_t>(length));
  return text;
}

std::wstring LookupText(const TextLookup& lookup, std::uint32_t id) {
  const std::uint32_t choice = lookup.language_choice != nullptr ? *lookup.language_choice : 0;
  return load_text(lookup.instance, id, LanguageIdForChoice(choice));
}
