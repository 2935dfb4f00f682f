#pragma once
// The names of the window-system (shadow table) system calls by service index (the system-call
// number minus 0x1000), one list per 32-bit Windows family. The lists are generated from the
// published per-version tables by gen_shadow_names.py into shadow_names_table.cpp.
#include <array>
#include <cstdint>
#include <span>
#include <string>

// Index -> name; a null entry is an index the system has no service at.
using ShadowNameList = std::span<const wchar_t* const>;

inline constexpr std::size_t kShadowTableCount = 5;

// Which of the five lists, by position.
enum ShadowTable : std::size_t {
  kShadowXp = 0,          // Windows XP SP3, 0-666
  kShadowServer2003 = 1,  // Windows Server 2003 SP2, 0-664
  kShadowVista = 2,       // Windows Vista SP2, 0-771
  kShadowServer2008 = 3,  // the Vista family's server (the same window system as Vista SP2), 0-771
  kShadowWin7 = 4,        // Windows 7 SP1, 0-824
};

// The five lists in the order above.
std::array<ShadowNameList, kShadowTableCount> ShadowNameTables();

// The list for a system's OS id (platform/system_info.h): 2 XP, 3 Server 2003, 4 Vista, 5 Windows 7,
// 7 the fourth list; empty for any other id (Windows 2000, 8, unknown), which has no list.
ShadowNameList ShadowNamesForOs(std::uint32_t os_id);

// The name of `index` in the list; "Unknown" when the list is empty, the index is past its end or
// the system has no service there.
std::wstring ShadowServiceName(ShadowNameList names, std::uint32_t index);
