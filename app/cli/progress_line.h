#pragma once
// The progress lines the console program writes to its error stream.
#include <cstdint>
#include <string>

// The section a status text names, without the window's layout and the item it is at:
// "\n\tChecking processes... ->\t\tservices.exe" -> "Checking processes"; "\n\tDriver loaded!" ->
// "Driver loaded".
std::wstring ProgressSection(const std::wstring& status);

// The share of `done` in `total` in percent: at most 100, 0 when total is 0.
std::uint32_t ProgressPercent(std::uint32_t done, std::uint32_t total);

// "[ 42%] Searching for RUN"; only the percent when the section is empty.
std::wstring ProgressLine(std::uint32_t percent, const std::wstring& section);
