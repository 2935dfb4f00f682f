/*
 * Fills the context in dependency order: the system facts come first because the log path and the
 * TEMP folder of the marker test are read from them.
 */
#include "app/app_context_win.h"

#include "platform/handles_win.h"
#include "platform/system_info_win.h"

bool TestRunMarker(const std::wstring& temp_folder) {
  std::wstring marker = temp_folder + L"\\" + kRunMarkerName;
  // CREATE_NEW tests for the marker and creates it in one step, so no separate existence check is
  // needed.
  Handle file(CreateFileW(marker.c_str(), GENERIC_READ, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return GetLastError() == ERROR_FILE_EXISTS;
  return false;
}

void ConstructAppContext(AppContext& context) {
  context.system = BuildSystemInfo();
  context.ui = MakeUiState();
  context.log = DebugLog{};
  context.log.start_tick = GetTickCount();
  context.no_driver = false;
  context.no_kill = false;
  context.version = kVersion;
  open_signature_db(context.signature_db);
  context.log.path = context.system.debug_log_path;
  context.log.enabled = TestRunMarker(context.system.folders[kFolderTemp]);
}
