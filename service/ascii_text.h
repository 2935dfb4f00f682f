#pragma once
// Byte-text helpers of the service's parsers: HTTP names and parameters compare ASCII letters
// without case, and values lose the spaces and tabs around them.
#include <string_view>

// Equality with ASCII letter case ignored: "Form-Data" equals "form-data". Other bytes as they are.
bool ascii_equal_no_case(std::string_view a, std::string_view b);

// Whether `text` starts with `part`, ASCII letter case ignored.
bool ascii_starts_with_no_case(std::string_view text, std::string_view part);

// `text` without the spaces and tabs at both ends.
std::string_view trim_blanks(std::string_view text);
