#pragma once
#include <windows.h>

// The pre-scan thread routine; its argument is the WorkerParams block.
DWORD WINAPI PreScanThread(LPVOID parameter);
