#include "app/shutdown_win.h"

#include "app/app_context_win.h"

void Shutdown(AppContext& context) {
  DebugLog& log = context.log;
  if (!context.system.is_64bit && !context.no_driver) {
    CloseDriverChannel(context.driver);
    log.Write(L"Unload Driver");
    UnloadAndUnregisterDriver(kDriverServiceName, context.owner_sid);
    log.Write(L"Delete Driver");
    std::wstring driver_file = context.system.folders[kFolderSystem] + L"\\drivers\\" + kDriverFileName;
    DeleteFileW(driver_file.c_str());
  }
  log.Write(L"Release mutex");
  ReleaseMutex(context.single_instance_mutex);
  log.Write(L"Delete Mutex File");
  std::wstring marker = context.system.folders[kFolderTemp] + L"\\" + kRunMarkerName;
  DeleteFileW(marker.c_str());
}
