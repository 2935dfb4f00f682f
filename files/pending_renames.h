#pragma once
// The platform's list of file operations left to the next start (the registry value
// PendingFileRenameOperations, REG_MULTI_SZ): pairs of a source "\??\C:\x" and a target, empty for
// a deletion, "!\??\C:\y" or "\??\C:\y" for a move. Unlike an ordinary list of strings it holds
// empty strings, so it is read pair by pair.
#include <cstdint>
#include <string>
#include <vector>

struct PendingRename {
  std::wstring source;
  std::wstring target;  // empty: the source is deleted
};

// The pairs of the value's bytes (UTF-16LE). A list cut inside a pair drops that pair; an odd byte
// at the end is ignored. Never fails.
std::vector<PendingRename> ParsePendingRenames(const std::vector<std::uint8_t>& bytes);

// The value's bytes for the pairs, ending with the extra NUL of every REG_MULTI_SZ.
std::vector<std::uint8_t> FormatPendingRenames(const std::vector<PendingRename>& pairs);

// Removes every deletion of `path` (a full DOS path, "C:\x", or its "\\?\" form; letter case
// ignored); moves are left. The number removed.
std::size_t RemovePendingDeletes(std::vector<PendingRename>& pairs, const std::wstring& path);
