/*
 * Fills the four hook lists from the driver and carries out the repair of a single row. Each scan
 * empties its own list, then Enumerate pulls records one at a time and a callback turns each into
 * a HookEntry and logs it. FillDriverTab later passes the collected entries on as rows. For a
 * repair, PlanHookFix chooses the action, RunFix sends it to the driver, and the entry is marked
 * fixed only when that succeeded.
 */
#include "kernel/hook_repair_win.h"

#include <array>
#include <cstring>
#include <string>

#include "detect/path_rules_win.h"
#include "detect/pe_image.h"
#include "driver/driver_protocol.h"
#include "kernel/driver_calls_win.h"
#include "kernel/hook_entries.h"
#include "kernel/hook_fix.h"
#include "kernel/hook_rows.h"
#include "kernel/kernel_info.h"
#include "platform/debug_log.h"
#include "platform/handles_win.h"
#include "platform/string_ids.h"
#include "platform/system_info.h"

namespace {

// A driver that never stops answering must not hold the scan: no table has more entries.
constexpr int kMaxEnumerated = 4096;

// The channel and the kernel data are both optional in a ScanContext; the pointers are tested
// before anything behind them is used.
bool DriverReady(const ScanContext& scan) {
  return scan.driver != nullptr && scan.driver->loaded && scan.kernel != nullptr;
}

// The ntdll export whose stub loads `index` at its byte 1; "unknown" when none.
std::wstring NtdllServiceName(std::uint32_t index) {
  // This is the copy of ntdll mapped into this process, so the offsets in its export directory can
  // be added straight to the module base.
  auto* base = reinterpret_cast<const std::uint8_t*>(GetModuleHandleW(L"ntdll.dll"));
  if (base == nullptr) return L"unknown";
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (directory.VirtualAddress == 0) return L"unknown";
  auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
  auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  auto* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
  auto* functions = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    // The name and ordinal arrays run in parallel: entry i of `ordinals` is the slot in
    // `functions` for the name at entry i of `names`.
    WORD ordinal = ordinals[i];
    if (ordinal >= exports->NumberOfFunctions) break;
    DWORD rva = functions[ordinal];
    // An address inside the export directory is the text of a forward to another module, not code,
    // so there is no stub to read.
    if (rva >= directory.VirtualAddress && rva < directory.VirtualAddress + directory.Size) continue;  // forwarder
    std::uint32_t loaded = 0;
    // A 32-bit stub starts with a one-byte mov eax opcode followed by the service number: B8 25 00
    // 00 00 loads 0x25. The number sits at an unaligned address, hence the memcpy.
    std::memcpy(&loaded, base + rva + 1, sizeof loaded);
    if (loaded != index) continue;
    const char* name = reinterpret_cast<const char*>(base + names[i]);
    std::wstring wide;
    for (; *name != 0; ++name) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*name)));
    // The first match wins. Export names are sorted, so an Nt name is found before the Zw name
    // that shares its stub.
    return wide;
  }
  return L"unknown";
}

HookLookups Lookups(const ScanContext& scan) { return {scan.db, &WindowsFileSystemCalls(), &NtdllServiceName}; }

// Stops at OX_DRIVER_TEXT_SIZE, so a text without a closing zero ends there.
std::string Text(const char* field) { return DriverBufferText(field, OX_DRIVER_TEXT_SIZE); }

// Every enumeration: reset the driver's cursor, then one record per request until it says no more.
template <typename Record, typename MakeEntry>
void Enumerate(ScanContext& scan, std::uint32_t reset, std::uint32_t next, std::vector<HookEntry>& list,
               MakeEntry make_entry) {
  // The cursor is the driver's own, so without this a second scan would go on where the last one
  // stopped.
  CallDriver(*scan.driver, reset, nullptr, 0, nullptr, 0);
  for (int i = 0; i < kMaxEnumerated; ++i) {
    // The same record is sent and filled in, so it starts zeroed each time and carries nothing
    // over from the one before.
    Record record = {};
    // The end of the table and a failed request look alike here: both end the loop and keep the
    // entries gathered so far.
    if (!CallDriver(*scan.driver, next, &record, sizeof record, &record, sizeof record)) break;
    list.push_back(make_entry(record));
  }
}

DriverServiceHook ServiceHook(const OxHookRecord& record) {
  return {record.index, record.address, Text(record.function_name), Text(record.module_name)};
}

// `tag` becomes part of the format string, so it must not contain a percent sign; the entry's own
// names go in as arguments.
void LogServiceHook(ScanContext& scan, const wchar_t* tag, const HookEntry& entry) {
  scan.log->Write((std::wstring(L"[") + tag + L"][%d] Hooked [0x%x] %s : %s").c_str(), entry.index, entry.address,
                  entry.function_name.c_str(), entry.module_name.c_str());
}

// True means the action was a refusal and the user has been told. The restore actions and kNothing
// give false, which lets FixHookRow go on.
bool ShowFixMessage(const ScanContext& scan, HookFixAction action) {
  switch (action) {
    case HookFixAction::kIndexIsLegit: MessageBoxW(nullptr, ScanText(scan, 274).c_str(), L"", MB_OK); return true;
    case HookFixAction::kCannotFixShadow: MessageBoxW(nullptr, ScanText(scan, 273).c_str(), L"", MB_OK); return true;
    case HookFixAction::kCannotFixIrp: MessageBoxW(nullptr, L"Cannot fix IRP Hook", L"", MB_OK); return true;
    case HookFixAction::kFixError: MessageBoxW(nullptr, L"Fix error", L"", MB_OK); return true;
    default: return false;
  }
}

// The 8 bytes the file on disk holds at `rva`, sent to the driver with `code` for `index`.
bool RestoreFromFile(DriverChannel& channel, std::uint32_t code, const std::wstring& file, std::uint32_t index,
                     std::uint32_t rva) {
  PeImage image;
  if (!pe_open(image, file)) return false;
  std::array<std::uint8_t, 8> bytes{};
  bool read = read_code_at_rva(image, rva, bytes);
  // Closed before the result is looked at, so a failed read does not leave the file open.
  pe_close(image);
  if (!read) return false;
  OxWriteRecord record = {};
  record.index = index;
  record.length = OX_DRIVER_CODE_BYTES;
  std::memcpy(record.bytes, bytes.data(), bytes.size());
  return CallDriver(channel, code, &record, sizeof record, nullptr, 0);
}

// Needs a ready driver and a plan with an entry; FixHookRow tests both. The code repairs turn an
// address in memory into an offset in the module by subtracting its base: 0x80501234 in a kernel
// at 0x804D7000 gives 0x2A234.
bool RunFix(ScanContext& scan, const HookFixPlan& plan) {
  KernelInfo& kernel = *scan.kernel;
  const std::wstring& system = scan.system->folders[kFolderSystem];
  switch (plan.action) {
    case HookFixAction::kRestoreServiceEntry: return RestoreServiceEntry(*scan.driver, plan.index);
    case HookFixAction::kRestoreCode:
      // An address below the base would wrap round to a huge offset in the unsigned subtraction,
      // so it is refused before the file is opened.
      return plan.entry->address > kernel.kernel_base &&
             RestoreFromFile(*scan.driver, IOCTL_WRITE_CODE, system + L"\\" + kernel.kernel_file, plan.index,
                             plan.entry->address - kernel.kernel_base);
    case HookFixAction::kRestoreDriverCode:
      // In an IRP entry `address` is the base of the handler's module, not a routine, so the
      // difference is the handler's offset in that module.
      return plan.entry->handler_address > plan.entry->address &&
             RestoreFromFile(*scan.driver, IOCTL_WRITE_DRIVER_CODE, system + L"\\drivers\\" + plan.entry->module_file,
                             plan.entry->dispatch_index, plan.entry->handler_address - plan.entry->address);
    default: return false;
  }
}

}  // namespace

// The lists are built anew, so the `fixed` marks set by FixHookRow do not survive this.
void RescanHooks(ScanContext& scan) {
  struct Step {
    std::uint32_t text;
    void (*scan)(ScanContext&);
  };
  const Step steps[] = {{230, &ScanSsdtHooks}, {231, &ScanShadowHooks}, {328, &ScanInlineHooks}, {331, &ScanIrpHooks}};
  for (const Step& step : steps) {
    SinkStatus(scan, ScanText(scan, step.text) + L"\n\t...");
    step.scan(scan);
  }
  // Called once after all four scans, because it adds the rows of every list; calling it per step
  // would repeat rows.
  FillDriverTab(scan);
}

void FixHookRow(ScanContext& scan, const std::wstring& type, const std::wstring& index_text,
                const std::wstring& function, const std::wstring& module_file, bool true_table_read) {
  if (scan.kernel == nullptr) return;
  HookFixPlan plan = PlanHookFix(*scan.kernel, true_table_read, type, index_text, function, module_file);
  // A row type without a repair shows no message and has no entry, so it ends here silently.
  if (!ShowFixMessage(scan, plan.action) && plan.entry != nullptr) {
    // A missing driver and a failed repair end in the same message, and the entry stays unmarked.
    if (DriverReady(scan) && RunFix(scan, plan)) {
      plan.entry->fixed = true;
    } else {
      ShowFixMessage(scan, HookFixAction::kFixError);
    }
  }
}

void SuspendForeignThreads(DriverChannel& channel) {
  if (!channel.loaded) return;
  // Not resumed: they run code no module holds, and the boot sector is about to be rewritten.
  for (std::uint32_t id : ForeignThreads(channel)) {
    // A thread that has ended since the driver listed it cannot be opened and is passed over.
    // Closing the handle does not resume a suspended thread.
    Handle thread(OpenThread(THREAD_SUSPEND_RESUME, FALSE, id));
    if (thread) SuspendThread(thread.get());
  }
}

void ScanSsdtHooks(ScanContext& scan) {
  if (scan.kernel == nullptr) return;
  // Emptied before the driver is tested, so a scan without it leaves no hooks from an earlier run;
  // the other three scans keep this order too.
  scan.kernel->ssdt_hooks.clear();
  if (!DriverReady(scan)) return;
  scan.log->Write(L"**** SSDT Hooks");
  HookLookups lookups = Lookups(scan);
  Enumerate<OxHookRecord>(scan, IOCTL_SSDT_RESET, IOCTL_SSDT_NEXT, scan.kernel->ssdt_hooks, [&](const OxHookRecord& r) {
    HookEntry entry = SsdtHookEntry(lookups, ServiceHook(r));
    LogServiceHook(scan, L"SSDT", entry);
    return entry;
  });
}

void ScanShadowHooks(ScanContext& scan) {
  if (scan.kernel == nullptr) return;
  scan.kernel->shadow_hooks.clear();
  if (!DriverReady(scan)) return;
  scan.log->Write(L"**** Shadow SSDT Hooks");
  HookLookups lookups = Lookups(scan);
  // The name list must have been chosen before this scan; while it is empty, every entry is named
  // "Unknown".
  ShadowNameList names = scan.kernel->shadow_names;
  Enumerate<OxHookRecord>(scan, IOCTL_SHADOW_RESET, IOCTL_SHADOW_NEXT, scan.kernel->shadow_hooks,
                          [&](const OxHookRecord& r) {
                            HookEntry entry = ShadowHookEntry(lookups, names, ServiceHook(r));
                            LogServiceHook(scan, L"S_SSDT", entry);
                            return entry;
                          });
}

void ScanInlineHooks(ScanContext& scan) {
  if (scan.kernel == nullptr) return;
  scan.kernel->inline_hooks.clear();
  if (!DriverReady(scan)) return;
  scan.log->Write(L"**** Inline Hooks");
  HookLookups lookups = Lookups(scan);
  Enumerate<OxInlineRecord>(scan, IOCTL_INLINE_RESET, IOCTL_INLINE_NEXT, scan.kernel->inline_hooks,
                            [&](const OxInlineRecord& r) {
                              // The values follow the field order of DriverInlineHook. The first
                              // three share a type, so swapping them would still compile.
                              HookEntry entry = InlineHookEntry(lookups, {r.index, r.routine_address, r.jump_target,
                                                                          Text(r.function_name), Text(r.module_name)});
                              scan.log->Write(L"[Inline] Hooked %s : %s", entry.function_name.c_str(),
                                              entry.module_name.c_str());
                              return entry;
                            });
}

void ScanIrpHooks(ScanContext& scan) {
  if (scan.kernel == nullptr) return;
  scan.kernel->irp_hooks.clear();
  if (!DriverReady(scan)) return;
  scan.log->Write(L"**** IRP Hooks");
  HookLookups lookups = Lookups(scan);
  Enumerate<OxPortRecord>(scan, IOCTL_IRP_RESET, IOCTL_IRP_NEXT, scan.kernel->irp_hooks, [&](const OxPortRecord& r) {
    // In the field order of DriverIrpHook. The hook type has a size of its own, which is why it
    // does not go through Text.
    DriverIrpHook hook{Text(r.driver_module_name), r.driver_module_base, Text(r.handler_module_name),
                       r.handler_module_base,      r.dispatch_index,    r.handler_address,
                       DriverBufferText(r.hook_type, OX_DRIVER_HOOK_TYPE_SIZE), r.jump_target};
    HookEntry entry = IrpHookEntry(lookups, hook);
    scan.log->Write(L"[IRP %s] Hooked %s : %s", entry.hook_type.c_str(), entry.module_name.c_str(),
                    entry.handler_module_name.c_str());
    return entry;
  });
}

void FillDriverTab(ScanContext& scan) {
  if (scan.kernel == nullptr) return;
  // Needs no driver: it shows whatever the lists hold, and only adds rows.
  for (const HookRow& row : DriverTabRows(*scan.kernel)) {
    SinkHookRow(scan, row.type, row.index, row.function, row.module_file, row.module_name, row.address,
                row.whitelisted);
  }
}
