#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

// Language id of a Language-menu choice (1..14); 0 for 0 or anything outside the table.
std::uint16_t LanguageIdForChoice(std::uint32_t choice);

// The string-table text of an id in the given language, falling back to the module's default
// table when that language lacks it. language_id 0 asks the platform's own choice. Empty when the
// id exists nowhere.
std::wstring load_text(HINSTANCE instance, std::uint32_t id, std::uint16_t language_id);
