#pragma once
// Binary file reading by wide path, the same on Windows and on the host build.
#include <cstdint>
#include <cstdio>
#include <string>

// Opens for binary reading; null when the file cannot be opened.
std::FILE* open_binary_file(const std::wstring& path);

// Creates or truncates for binary writing ("wb"); null when the file cannot be opened.
std::FILE* create_binary_file(const std::wstring& path);

// Moves to an absolute offset (files above 2 GiB included). False on failure.
bool seek_file(std::FILE* file, std::uint64_t offset);

// The size in bytes, or false when it cannot be told. Leaves the position at the start.
bool file_size_of(std::FILE* file, std::uint64_t& size);

// Reads the whole file from the start in large blocks, handing each to `consume` in order. False
// when the file cannot be opened or a read fails (some blocks may have been handed over then).
bool read_file_blocks(const std::wstring& path, void (*consume)(void* context, const std::uint8_t* data, std::size_t size),
                      void* context);
