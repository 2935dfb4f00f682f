#pragma once
#include <windows.h>

#include <cstdint>

struct WorkerParams;
struct ScanContext;

// The steps of the pre-scan on bar B.
inline constexpr std::uint32_t kPreScanSteps = 12;

// The pre-scan thread routine; its argument is the WorkerParams block.
DWORD WINAPI PreScanThread(LPVOID parameter);

// The part of the pre-scan that needs no window: the store emptied, the window, process, hidden
// process and service scans (which end what they judge malicious unless -nokill), and on 32-bit
// Windows without -nodriver the driver with the true service table; ten steps of `scan`'s sink.
void RunPreScanScans(WorkerParams& params, ScanContext& scan);
