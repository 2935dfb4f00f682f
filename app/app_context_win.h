#pragma once
// The one process-wide state of a run, and the block of pointers every worker thread receives.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "db/signature_db.h"
#include "kernel/driver_channel_win.h"
#include "platform/debug_log.h"
#include "platform/privileges_win.h"
#include "platform/system_info.h"
#include "report/run_manifest_win.h"
#include "report/service_address.h"
#include "ui/ui_state_win.h"

struct ScanObjects;
struct PatternLists;
struct KernelInfo;
struct ReportList;
struct SectorRoads;
struct ScanSink;

inline constexpr const wchar_t* kProductName = L"Ostrivex";
inline constexpr const wchar_t* kRunMarkerName = L"OX_Mtx";
inline constexpr const wchar_t* kVersion = L"8.5.1";
inline constexpr const wchar_t* kBuildDate = L"Feb 12 2013";

struct AppContext {
  std::wstring ui_language_name = L"English";
  std::uint32_t language_choice = 0;
  SystemInfo system;
  DriverChannel driver;
  bool true_ssdt_loaded = false;
  bool true_ssdt_refused = false;  // read, but the driver did not take it: its true addresses are unknown there
  UiState ui;
  DebugLog log;
  bool no_driver = false;
  bool no_kill = false;
  HANDLE single_instance_mutex = nullptr;
  bool delete_mode = false;
  bool items_deleted = false;
  std::uint32_t mode = 0;  // 1 Scan, 2 Delete, 3 HOSTS fix, 4 proxy fix, 5 DNS fix, 6 shortcut fix
  OwnerSid owner_sid;
  std::wstring version = kVersion;
  std::vector<std::uint32_t> detected_families;
  std::wstring importance;  // the findings' summary for the report, see fill_importance
  // The maker's service: the build's address (only a test build may take another, see main_win).
  std::wstring service_url = DefaultServiceUrl();
  // The folders of another installation while its hives are scanned; null otherwise.
  const SystemInfo* external_system = nullptr;
  // The roads to the drives' sector 0; null: the system's (a test build may put disk images there).
  const SectorRoads* sector_roads = nullptr;
  SignatureDb signature_db;
  // The manifest of the removal mode running now (see BeginRunManifest); no path outside one.
  RunManifest manifest;

  AppContext() = default;
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;
  // The database stays open for the whole run and closes with the context at process exit.
  ~AppContext() { close_signature_db(signature_db); }
};

struct WorkerParams {
  ScanObjects* objects = nullptr;
  PatternLists* patterns = nullptr;
  AppContext* context = nullptr;
  KernelInfo* kernel = nullptr;
  ReportList* reports = nullptr;
  // Where the scanners show what they find; null: the main window (the console program gives its own).
  const ScanSink* sink = nullptr;
};

// Builds the context of this run on the calling thread, which becomes the UI thread: system facts
// and folders, UI state, the signature database (left closed when the resource is missing), log
// start tick, and last the run-marker test that switches the log on.
void ConstructAppContext(AppContext& context);

// The run marker in a TEMP folder. Creates it when absent (this run's marker) and returns false;
// returns true when it was already there, i.e. the previous run never reached Shutdown. Any other
// failure returns false.
bool TestRunMarker(const std::wstring& temp_folder);
