#pragma once
// Keeping a file's former content before a fix rewrites or deletes it, and rewriting a file so
// that a failure never leaves it half-written.
#include <cstdint>
#include <string>

#include "platform/file_backup.h"

// Copies `source` byte for byte into `folder` under a free name as WriteToFreeName does; a source
// that does not read whole is no copy. 0 with the copy's path,
// or the Windows error (nothing is left behind then).
std::uint32_t CopyToFreeName(const std::wstring& source, const std::wstring& folder, const std::wstring& base,
                             const std::wstring& extension, std::wstring& copy_path);

// Makes `bytes` the whole content of the file at `path`: written to a new file in the same folder,
// which then takes the old one's place. 0, or the Windows error with the old file untouched.
std::uint32_t ReplaceFileBytes(const std::wstring& path, const std::string& bytes);
