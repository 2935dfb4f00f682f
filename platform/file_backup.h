#pragma once
// The one writer of every backup the program keeps before it changes anything (quarantine copies,
// .reg exports, saved hives, task definitions, HOSTS and prefs.js copies, boot-sector dumps): a new
// file under a name no earlier backup has, flushed to the disk and read back before the change.
#include <cstdint>
#include <functional>
#include <string>

// Writes `bytes` to the first of path_of(0), path_of(1), ... that does not exist yet (the name is
// claimed by creating it, so an earlier file is never overwritten), flushes it and reads it back.
// 0 with the path written; else the system's error (kFileErrorInvalidData when it read back
// otherwise), with nothing left behind.
std::uint32_t WriteToFreeName(const std::string& bytes, const std::function<std::wstring(std::uint32_t)>& path_of,
                              std::wstring& written_path);

// The same in `folder` as "<base><extension>", or "<base>(n)<extension>" when that name is taken.
// An empty folder is kFileErrorPathNotFound.
std::uint32_t WriteToFreeName(const std::string& bytes, const std::wstring& folder, const std::wstring& base,
                              const std::wstring& extension, std::wstring& written_path);
