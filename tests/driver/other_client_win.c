/* A second process against the loaded driver: every request, registration included, must be
 * refused with access denied while another process is the client. Exit code: 100 when the device
 * cannot be opened, else the number of requests that were not refused that way. */
#include <windows.h>

#include "driver_protocol.h"

int main(void) {
  HANDLE device = CreateFileW(L"\\\\.\\Deepglass", GENERIC_READ | GENERIC_WRITE, 0, NULL,
                              OPEN_EXISTING, 0, NULL);
  if (device == INVALID_HANDLE_VALUE) {
    return 100;
  }
  static const DWORD codes[] = {
      IOCTL_SSDT_NEXT,      IOCTL_SHADOW_NEXT,       IOCTL_SSDT_RESTORE,    IOCTL_KILL_PROCESS,
      IOCTL_SSDT_RESET,     IOCTL_SHADOW_RESET,      IOCTL_SET_CLIENT_PID,  IOCTL_INLINE_NEXT,
      IOCTL_INLINE_RESET,   IOCTL_GET_KERNEL_BASE,   IOCTL_WRITE_CODE,      IOCTL_IRP_NEXT,
      IOCTL_IRP_RESET,      IOCTL_WRITE_DRIVER_CODE, IOCTL_GET_KERNEL_PATH, IOCTL_SET_SERVICE_TABLE,
      IOCTL_GET_THREADS,    IOCTL_REGISTER_CLIENT,   IOCTL_GET_SERVICE_COUNT, IOCTL_READ_CODE,
      IOCTL_DELETE_KEY_TREE};
  /* Big enough for every record; lengths as a client of the right build would send them. */
  static unsigned char buffer[2048];
  int not_refused = 0;
  for (unsigned i = 0; i < sizeof codes / sizeof codes[0]; ++i) {
    DWORD in = 0, out = 0, returned = 0;
    ZeroMemory(buffer, sizeof buffer);
    switch (codes[i]) {
      case IOCTL_SSDT_NEXT: case IOCTL_SHADOW_NEXT: in = out = sizeof(OxHookRecord); break;
      case IOCTL_INLINE_NEXT: in = out = sizeof(OxInlineRecord); break;
      case IOCTL_IRP_NEXT: in = out = sizeof(OxPortRecord); break;
      case IOCTL_GET_KERNEL_PATH: in = out = sizeof(OxKernelPath); break;
      case IOCTL_GET_KERNEL_BASE: in = out = 4; break;
      case IOCTL_GET_THREADS: out = sizeof(OxThreadsResult); break;
      case IOCTL_WRITE_CODE: case IOCTL_WRITE_DRIVER_CODE: in = sizeof(OxWriteRecord); break;
      case IOCTL_READ_CODE: in = out = sizeof(OxWriteRecord); break;
      case IOCTL_GET_SERVICE_COUNT: out = 4; break;
      case IOCTL_DELETE_KEY_TREE: {
        static const WCHAR key[] = L"\\Registry\\Machine\\Software\\OxNone";
        CopyMemory(buffer, key, sizeof key);
        in = sizeof key;
        break;
      }
      case IOCTL_SET_CLIENT_PID: {
        DWORD pid = GetCurrentProcessId();
        CopyMemory(buffer, &pid, sizeof pid);
        in = 4;
        break;
      }
      case IOCTL_SSDT_RESTORE: case IOCTL_KILL_PROCESS: in = 4; break;
      default: break;
    }
    BOOL ok = DeviceIoControl(device, codes[i], in ? buffer : NULL, in, out ? buffer : NULL, out,
                              &returned, NULL);
    if (ok || GetLastError() != ERROR_ACCESS_DENIED) {
      ++not_refused;
    }
  }
  CloseHandle(device);
  return not_refused;
}
