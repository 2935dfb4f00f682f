#pragma once
// The progress lines the console program writes to its error stream.
#include <cstdint>
#include <string>

// "[ 42%] Searching for RUN": the share of `done` in `total` (100 at most; 0 when total is 0) and
// the status text without the window's layout (the leading line break and tab, the trailing "..."
// or "!").
std::wstring ProgressLine(std::uint32_t done, std::uint32_t total, const std::wstring& status);
