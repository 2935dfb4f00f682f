#pragma once
#include <windows.h>

// The six mode thread routines started by the main window's buttons; the argument of each is the
// WorkerParams block. Each disables the buttons for its whole run, which is what keeps two
// workers apart.
DWORD WINAPI ScanModeThread(LPVOID parameter);
DWORD WINAPI DeleteModeThread(LPVOID parameter);
DWORD WINAPI HostsFixThread(LPVOID parameter);
DWORD WINAPI ProxyFixThread(LPVOID parameter);
DWORD WINAPI DnsFixThread(LPVOID parameter);
DWORD WINAPI ShortcutFixThread(LPVOID parameter);
