/*
 * Gives a dispatch index its display name and empties the hook lists between scans.
 */
#include "kernel/kernel_info.h"

// The position is the dispatch index, so the order must not change: 14 is IRP_MJ_DEVICE_CONTROL
// and 28, the last, DriverStartIo.
const wchar_t* const kIrpFunctionNames[kIrpFunctionCount] = {
    L"IRP_MJ_CREATE",
    L"IRP_MJ_CREATE_NAMED_PIPE",
    L"IRP_MJ_CLOSE",
    L"IRP_MJ_READ",
    L"IRP_MJ_WRITE",
    L"IRP_MJ_QUERY_INFORMATION",
    L"IRP_MJ_SET_INFORMATION",
    L"IRP_MJ_QUERY_EA",
    L"IRP_MJ_SET_EA",
    L"IRP_MJ_FLUSH_BUFFERS",
    L"IRP_MJ_QUERY_VOLUME_INFORMATION",
    L"IRP_MJ_SET_VOLUME_INFORMATION",
    L"IRP_MJ_DIRECTORY_CONTROL",
    L"IRP_MJ_FILE_SYSTEM_CONTROL",
    L"IRP_MJ_DEVICE_CONTROL",
    L"IRP_MJ_INTERNAL_DEVICE_CONTROL",
    L"IRP_MJ_SHUTDOWN",
    L"IRP_MJ_LOCK_CONTROL",
    L"IRP_MJ_CLEANUP",
    L"IRP_MJ_CREATE_MAILSLOT",
    L"IRP_MJ_QUERY_SECURITY",
    L"IRP_MJ_SET_SECURITY",
    L"IRP_MJ_POWER",
    L"IRP_MJ_SYSTEM_CONTROL",
    L"IRP_MJ_DEVICE_CHANGE",
    L"IRP_MJ_QUERY_QUOTA",
    L"IRP_MJ_SET_QUOTA",
    L"IRP_MJ_PNP",
    L"DriverStartIo",
};

std::wstring IrpFunctionName(std::uint32_t dispatch_index) {
  // The index comes from a driver record, so it is checked before the lookup; 29 gives an empty
  // text.
  return dispatch_index < kIrpFunctionCount ? kIrpFunctionNames[dispatch_index] : std::wstring();
}

// The true service table, the kernel's base and file name and the shadow names are kept.
void ClearHookLists(KernelInfo& kernel) {
  kernel.ssdt_hooks.clear();
  kernel.shadow_hooks.clear();
  kernel.inline_hooks.clear();
  kernel.irp_hooks.clear();
}
