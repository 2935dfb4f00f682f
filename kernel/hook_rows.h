#pragma once
// How the four hook lists show: the Driver tab's rows and the report's hooks section.
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/kernel_info.h"

// One row of the Driver tab, in its column order (the list shows the index in decimal, the address
// as "0x%x" and the flag as "1" or "0").
struct HookRow {
  std::wstring type;  // "SSDT", "S_SSDT", "INLINE" or "IRP"
  std::int32_t index = 0;
  std::wstring function;
  std::wstring module_file;
  std::wstring module_name;
  std::uint32_t address = 0;
  bool whitelisted = false;

  bool operator==(const HookRow&) const = default;
};

// `FillDriverTab`'s rows: the SSDT, shadow, inline and IRP lists in that order, each in list order,
// white-listed entries included. SSDT and shadow rows show the routine found in the table, inline
// rows the jump target; an IRP row shows the dispatch index, "MAJOR : IRP_MJ_DEVICE_CONTROL" as its
// function, the handler's module as module name and the handler's address.
std::vector<HookRow> DriverTabRows(const KernelInfo& kernel);

// The report's hooks section: one line per entry that is not white-listed, SSDT, shadow, inline,
// IRP. An SSDT line shows the true table's address of its index (0 when the table has no such
// index). Empty when nothing is hooked.
std::wstring HookReportSection(const KernelInfo& kernel);
