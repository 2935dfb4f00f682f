#pragma once
// A file copied as the disk holds it: read cluster by cluster from the raw volume, past whatever
// filters the file system's own reads.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The file's logical cluster numbers in file order, from the file system's retrieval pointers, and
// its size. None when the file cannot be opened or its map cannot be read.
std::optional<std::vector<std::uint64_t>> GetFileClusterList(const std::wstring& path, std::uint64_t& file_size);

// Writes the source's bytes, as its volume ("\\.\X:" of the path's drive letter) holds them, to a
// new destination file (an existing one is never overwritten). False when the volume, the map or
// any cluster could not be read, or the destination not written; no destination is left then.
bool CopyFileFromVolume(const std::wstring& source, const std::wstring& destination);
