#pragma once
// What every scanner of the registry, processes, files, boot sectors and kernel receives: what it
// reads (database, lists, folders, the result store, the log, the texts, the switches of the run)
// and a sink for what it shows. Scanners never see a window: the running program's sink draws into
// the main window, a test or a command-line run gives its own (or none).
#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/string_table_win.h"

struct SignatureDb;
struct PatternLists;
struct ScanObjects;
struct SystemInfo;
struct DebugLog;
struct OwnerSid;
struct DriverChannel;
struct KernelInfo;
struct ClassifyTally;
struct FileFactCache;
struct TaskCalls;
struct HiveRegistryCalls;
struct ParticularFileCalls;
struct SectorRoads;
struct RunManifest;

// Which list shows a registry entry.
enum class RegistryListChoice { kRegistry, kProxy, kDns };

// The lists of the main window a scanner writes rows or text into.
enum class SinkList { kProcesses, kRegistry, kProxy, kDns, kHosts, kHooks, kFiles, kMbr, kShortcuts };

// The option boxes of the main window, read when the step that needs one starts.
enum class ScanOption { kMbrScan = 0, kCheckFaked = 1, kAntiRootkit = 2 };

// The fix modes' numbers in ScanContext::mode.
inline constexpr std::uint32_t kModeHostsFix = 3;
inline constexpr std::uint32_t kModeProxyFix = 4;
inline constexpr std::uint32_t kModeDnsFix = 5;

// Where a scanner shows what it finds. Every function may be null (nothing shown, options off);
// each gets `target` back. The functions may be called from the worker thread.
struct ScanSink {
  void* target = nullptr;
  void (*set_status)(void* target, const std::wstring& text) = nullptr;
  void (*step_bar)(void* target) = nullptr;
  void (*add_process_row)(void* target, const std::wstring& status, const std::wstring& tag, std::uint32_t pid,
                          const std::wstring& name, const std::wstring& path) = nullptr;
  // The last entry of the store's registry_entries, in the list `which` names.
  void (*show_registry_entry)(void* target, const ScanObjects& objects, RegistryListChoice which) = nullptr;
  void (*add_file_row)(void* target, const std::wstring& kind, const std::wstring& status, const std::wstring& name,
                       const std::wstring& path) = nullptr;
  void (*add_hook_row)(void* target, const std::wstring& kind, std::int32_t index, const std::wstring& function,
                       const std::wstring& module_file, const std::wstring& module_path, std::uint32_t address,
                       bool whitelisted) = nullptr;
  void (*set_last_row_status)(void* target, SinkList list, const std::wstring& text) = nullptr;
  void (*append_text)(void* target, SinkList list, const std::wstring& text) = nullptr;
  // Replaces the whole text of a text page (HOSTS, MBR, shortcuts).
  void (*set_text)(void* target, SinkList list, const std::wstring& text) = nullptr;
  bool (*option_checked)(void* target, ScanOption option) = nullptr;
};

struct ScanContext {
  SignatureDb* db = nullptr;
  PatternLists* lists = nullptr;
  ScanObjects* objects = nullptr;
  const SystemInfo* system = nullptr;           // the running system's facts and folders
  const SystemInfo* external_system = nullptr;  // another installation while its hives are scanned
  DebugLog* log = nullptr;
  TextLookup text;
  const OwnerSid* owner = nullptr;  // the program's user, made owner before a protected change
  bool delete_mode = false;         // Delete mode removes what Scan mode only records
  // The running mode: 1 Scan, 2 Delete, 3 HOSTS fix, 4 proxy fix, 5 DNS fix, 6 shortcut fix (0: none,
  // as in a test that calls a scanner directly). A fix mode removes what only it may remove.
  std::uint32_t mode = 0;
  bool no_kill = false;             // -nokill: processes are reported, never ended
  DriverChannel* driver = nullptr;  // the kernel driver's channel (its loaded flag says whether to use it)
  KernelInfo* kernel = nullptr;
  ClassifyTally* tally = nullptr;  // what the run judged, when counted
  FileFactCache* file_cache = nullptr;  // what the run learned about files' content, when kept
  const TaskCalls* tasks = nullptr;     // the task scheduler's calls; null: the system's
  const HiveRegistryCalls* hive_calls = nullptr;  // saving keys to and restoring them from hive files; null: the system's
  const ParticularFileCalls* particular_calls = nullptr;  // the particular-file check's probes and shell calls
  const SectorRoads* sector_roads = nullptr;  // the roads to the drives' sector 0; null: the system's
  RunManifest* manifest = nullptr;  // where a removal run lists each change and its backup; null: none kept
  ScanSink sink;
};

// The text of a string-table id in the run's language.
inline std::wstring ScanText(const ScanContext& scan, std::uint32_t id) { return LookupText(scan.text, id); }

// The sink's calls; each does nothing when the sink lacks the function.
inline void SinkStatus(const ScanContext& scan, const std::wstring& text) {
  if (scan.sink.set_status != nullptr) scan.sink.set_status(scan.sink.target, text);
}
inline void SinkStep(const ScanContext& scan) {
  if (scan.sink.step_bar != nullptr) scan.sink.step_bar(scan.sink.target);
}
inline void SinkProcessRow(const ScanContext& scan, const std::wstring& status, const std::wstring& tag,
                           std::uint32_t pid, const std::wstring& name, const std::wstring& path) {
  if (scan.sink.add_process_row != nullptr) scan.sink.add_process_row(scan.sink.target, status, tag, pid, name, path);
}
inline void SinkRegistryEntry(const ScanContext& scan, RegistryListChoice which) {
  if (scan.sink.show_registry_entry != nullptr && scan.objects != nullptr) {
    scan.sink.show_registry_entry(scan.sink.target, *scan.objects, which);
  }
}
inline void SinkFileRow(const ScanContext& scan, const std::wstring& kind, const std::wstring& status,
                        const std::wstring& name, const std::wstring& path) {
  if (scan.sink.add_file_row != nullptr) scan.sink.add_file_row(scan.sink.target, kind, status, name, path);
}
inline void SinkHookRow(const ScanContext& scan, const std::wstring& kind, std::int32_t index,
                        const std::wstring& function, const std::wstring& module_file, const std::wstring& module_path,
                        std::uint32_t address, bool whitelisted) {
  if (scan.sink.add_hook_row != nullptr) {
    scan.sink.add_hook_row(scan.sink.target, kind, index, function, module_file, module_path, address, whitelisted);
  }
}
inline void SinkLastRowStatus(const ScanContext& scan, SinkList list, const std::wstring& text) {
  if (scan.sink.set_last_row_status != nullptr) scan.sink.set_last_row_status(scan.sink.target, list, text);
}
inline void SinkAppendText(const ScanContext& scan, SinkList list, const std::wstring& text) {
  if (scan.sink.append_text != nullptr) scan.sink.append_text(scan.sink.target, list, text);
}
inline void SinkSetText(const ScanContext& scan, SinkList list, const std::wstring& text) {
  if (scan.sink.set_text != nullptr) scan.sink.set_text(scan.sink.target, list, text);
}
inline bool SinkOption(const ScanContext& scan, ScanOption option) {
  return scan.sink.option_checked != nullptr && scan.sink.option_checked(scan.sink.target, option);
}
