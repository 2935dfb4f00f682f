#include "kernel/hook_repair_win.h"

#include "kernel/driver_calls_win.h"
#include "platform/handles_win.h"

void FixHookRow(ScanContext&, int) {}

void SuspendForeignThreads(DriverChannel& channel) {
  if (!channel.loaded) return;
  // Not resumed: they run code no module holds, and the boot sector is about to be rewritten.
  for (std::uint32_t id : ForeignThreads(channel)) {
    Handle thread(OpenThread(THREAD_SUSPEND_RESUME, FALSE, id));
    if (thread) SuspendThread(thread.get());
  }
}

// Empty until the system-call table scan lands.
void ScanSsdtHooks(ScanContext&) {}
// Empty until the shadow table scan lands.
void ScanShadowHooks(ScanContext&) {}
// Empty until the inline-hook scan lands.
void ScanInlineHooks(ScanContext&) {}
// Empty until the IRP-hook scan lands.
void ScanIrpHooks(ScanContext&) {}
// Empty until the hook lists exist.
void FillDriverTab(ScanContext&) {}
