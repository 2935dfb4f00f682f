#pragma once
// Cancelling a deletion the program left to the next start (see pending_renames.h).
#include <cstdint>
#include <string>

// Removes every pending deletion of `path` from the platform's list; the value goes when nothing
// is left in it. 0 when at least one was removed; ERROR_NOT_FOUND when none was pending (the
// start happened, or another program changed the list); else the registry's error, with the list
// untouched.
std::uint32_t CancelPendingDelete(const std::wstring& path);
