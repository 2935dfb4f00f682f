#pragma once
#include <string>

// The whole file as text, read as UTF-8 with or without byte-order mark. The file may be open for
// writing elsewhere (the debug log is). Empty when it cannot be read.
std::wstring ReadUtf8TextFile(const std::wstring& path);
