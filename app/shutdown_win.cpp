/*
 * Undoes what a run left on the system: the driver with its service key and file, the mutex and
 * the run marker. No step returns early, so a failure in the driver part does not keep the mutex
 * or the marker from being dealt with.
 */
#include "app/shutdown_win.h"

#include "app/app_context_win.h"
#include "platform/handles_win.h"
#include "platform/process_bits_win.h"
#include "reg/reg_access_win.h"

void Shutdown(AppContext& context) {
  DebugLog& log = context.log;
  if (!context.system.is_64bit && !context.no_driver) {
    // The channel is closed before the unload, because a driver with an open handle to its device
    // stays loaded.
    CloseDriverChannel(context.driver);
    log.Write(L"Unload Driver");
    if (!UnloadAndUnregisterDriver(kDriverServiceName, context.owner_sid)) {
      // A service key that refuses the program (a rootkit's lock) is unlocked level by level.
      KeyHandle services;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services", 0,
                        KEY_ALL_ACCESS | ViewFlags(kView64), services.put()) == ERROR_SUCCESS) {
        DeleteSubkeyTree(services.get(), kDriverServiceName, context.owner_sid.sid(), kView64);
      }
    }
    log.Write(L"Delete Driver");
    // Deleted last of the driver's parts, since Windows refuses to delete the file of a driver
    // that is still loaded.
    std::wstring driver_file = context.system.folders[kFolderSystem] + L"\\drivers\\" + kDriverFileName;
    DeleteFileW(driver_file.c_str());
  }
  log.Write(L"Release mutex");
  ReleaseMutex(context.single_instance_mutex);
  log.Write(L"Delete Mutex File");
  std::wstring marker = context.system.folders[kFolderTemp] + L"\\" + kRunMarkerName;
  DeleteFileW(marker.c_str());
}
