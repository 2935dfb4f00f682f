#pragma once
// The program's texts from its string tables, in the language the user chose.
#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/string_ids.h"

// Language id of a Language-menu choice (1..14); 0 for 0 or anything outside the table.
std::uint16_t LanguageIdForChoice(std::uint32_t choice);

// The string-table text of an id in the given language, falling back to the module's default
// table when that language lacks it. language_id 0 asks the platform's own choice. Empty when the
// id exists nowhere.
std::wstring load_text(HINSTANCE instance, std::uint32_t id, std::uint16_t language_id);

// Where texts come from: the module that holds the tables and the run's language choice, read at
// each lookup so a language switch applies to the very next text.
struct TextLookup {
  HINSTANCE instance = nullptr;
  const std::uint32_t* language_choice = nullptr;  // null: the platform's own choice
};

// The one way code outside the string table asks for a text: load_text in the chosen language.
std::wstring LookupText(const TextLookup& lookup, std::uint32_t id);
