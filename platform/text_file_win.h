#pragma once
// Whole-file reading and writing by wide path, for the program's own text files and the system's.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// The file's bytes; false, with the Windows error set, when it cannot be opened, a read fails or
// fewer bytes come than its size (see read_whole_file). `bytes` is emptied on failure. The file may
// be open for writing elsewhere (the debug log is).
bool ReadWholeFile(const std::wstring& path, std::string& bytes);

// Reads up to `size` bytes of an open file at its current position, which is `position` bytes from
// its start; through the read-fault seam of platform/file_io.h. False with the Windows error.
bool ReadFileChunk(HANDLE file, std::uint64_t position, void* buffer, DWORD size, DWORD& read);

// The whole file as text, read as UTF-8 with or without byte-order mark. Empty when it cannot be
// read.
std::wstring ReadUtf8TextFile(const std::wstring& path);

// The lines of a text file (see SplitTextLines). False when the file cannot be opened; `lines` is
// emptied in every case.
bool ReadTextLines(const std::wstring& path, std::vector<std::wstring>& lines);

// Writes all bytes to an open file; false when a write fails.
bool WriteWholeFile(HANDLE file, const std::string& bytes);
