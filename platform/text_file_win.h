#pragma once
// Whole-file reading and writing by wide path, for the program's own text files and the system's.
#include <windows.h>

#include <string>
#include <vector>

// The file's bytes; false when it cannot be opened (`bytes` emptied in every case). The file may be
// open for writing elsewhere (the debug log is).
bool ReadWholeFile(const std::wstring& path, std::string& bytes);

// The whole file as text, read as UTF-8 with or without byte-order mark. Empty when it cannot be
// read.
std::wstring ReadUtf8TextFile(const std::wstring& path);

// The lines of a text file (see SplitTextLines). False when the file cannot be opened; `lines` is
// emptied in every case.
bool ReadTextLines(const std::wstring& path, std::vector<std::wstring>& lines);

// Writes all bytes to an open file; false when a write fails.
bool WriteWholeFile(HANDLE file, const std::string& bytes);
