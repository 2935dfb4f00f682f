#pragma once
// Binary file reading by wide path, the same on Windows and on the host build.
#include <cstdint>
#include <cstdio>
#include <functional>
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

// Reads the whole file into `bytes`. False, with `bytes` emptied, when it cannot be opened, a read
// fails, or fewer bytes come than the size the file had when it was opened: a range locked by
// another program or a cut read never passes for the whole file. A file that grows while it is
// read (a log) gives the bytes it had when opened.
bool read_whole_file(const std::wstring& path, std::string& bytes);

// The error codes of the writers below, as Windows numbers them (the status texts know them).
inline constexpr std::uint32_t kFileErrorPathNotFound = 3;  // ERROR_PATH_NOT_FOUND
inline constexpr std::uint32_t kFileErrorInvalidData = 13;  // ERROR_INVALID_DATA: read back other bytes
inline constexpr std::uint32_t kFileErrorReadFault = 30;    // ERROR_READ_FAULT
inline constexpr std::uint32_t kFileErrorExists = 80;       // ERROR_FILE_EXISTS

// Creates `path` only when nothing of that name exists (kFileErrorExists then), writes `bytes` and
// flushes them to the disk before closing. 0, or the system's error with no file left behind.
std::uint32_t write_new_file(const std::wstring& path, const std::string& bytes);
// The same for content too large to hold at once: `next` fills `block` with the next bytes and
// leaves it empty at the end; a nonzero result of `next` stops the write with that error.
std::uint32_t write_new_file_from(const std::wstring& path, const std::function<std::uint32_t(std::string& block)>& next);

// Deletes the file; false when it cannot.
bool remove_file(const std::wstring& path);

// Test seam at the one place where the program reads the files it keeps copies of: while armed, a
// read that reaches `offset` of any file fails there, as a range locked by another program does.
// The program itself never arms it.
void arm_read_fault(std::uint64_t offset);
void disarm_read_fault();
// How many of the `size` bytes at `position` may be read; fewer when the armed fault lies inside,
// 0 when the read starts at or after it (the read then fails).
std::size_t bytes_before_read_fault(std::uint64_t position, std::size_t size);
