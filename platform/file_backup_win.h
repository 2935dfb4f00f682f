#pragma once
// Keeping a file's former content before a fix rewrites or deletes it, and rewriting a file so
// that a failure never leaves it half-written.
#include <cstdint>
#include <functional>
#include <string>

// Writes `bytes` to the first of path_of(0), path_of(1), ... that does not exist yet (the name is
// claimed by creating it, so an earlier file is never overwritten), flushes it and reads it back.
// 0 with the path written; else the Windows error, with nothing left behind.
std::uint32_t WriteToFreeName(const std::string& bytes, const std::function<std::wstring(std::uint32_t)>& path_of,
                              std::wstring& written_path);

// The same in `folder` as "<base><extension>", or "<base>(n)<extension>" when that name is taken.
// An empty folder is ERROR_PATH_NOT_FOUND.
std::uint32_t WriteToFreeName(const std::string& bytes, const std::wstring& folder, const std::wstring& base,
                              const std::wstring& extension, std::wstring& written_path);

// Copies `source` byte for byte into `folder` under a free name as above. 0 with the copy's path,
// or the Windows error (nothing is left behind then).
std::uint32_t CopyToFreeName(const std::wstring& source, const std::wstring& folder, const std::wstring& base,
                             const std::wstring& extension, std::wstring& copy_path);

// Makes `bytes` the whole content of the file at `path`: written to a new file in the same folder,
// which then takes the old one's place. 0, or the Windows error with the old file untouched.
std::uint32_t ReplaceFileBytes(const std::wstring& path, const std::string& bytes);
