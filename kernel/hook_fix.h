#pragma once
// What the repair of one Driver tab row should do, decided from the row's texts and the hook lists
// alone; the Win32 part sends the request, shows the message and marks the entry fixed.
#include <cstdint>
#include <string>

#include "kernel/kernel_info.h"

enum class HookFixAction {
  kNothing,               // a row type no repair knows (or an SSDT row without index text)
  kRestoreServiceEntry,   // `RestoreServiceEntry` (index) for an SSDT row
  kRestoreCode,           // `RestoreCode` with the kernel file for an INLINE row
  kRestoreDriverCode,     // `RestoreDriverCode` with the entry's module file for an IRP row
  kIndexIsLegit,          // string 274 "Index is legit": the row names no hook that may be undone
  kCannotFixShadow,       // string 273 "Cannot fix Shadow SSDT"
  kCannotFixIrp,          // message box "Cannot fix IRP Hook": the handler was replaced, not patched
  kFixError,              // message box "Fix error"
};

struct HookFixPlan {
  HookFixAction action = HookFixAction::kNothing;
  std::uint32_t index = 0;    // the service or dispatch index of the row
  HookEntry* entry = nullptr;  // for the three restore actions: the entry to mark fixed on success
};

// A row's index text read as a decimal number: -1 when it is empty, not a number or past the range
// of a 32-bit signed number. "12" -> 12, "0x1A" -> -1, "99999999999" -> -1.
std::int32_t HookRowIndex(const std::wstring& index_text);

// Decides the repair of a row with the texts of its first four columns (type, index, function,
// module file). `true_table_read` says whether the true system-call table was read (and sent).
// SSDT and INLINE rows need an index of digits alone, not above the true table's entry count, a
// listed entry of that index that is not white-listed, and the true table (INLINE also the kernel
// file's name); otherwise kIndexIsLegit. An IRP row must show hook type INLINE (kCannotFixIrp
// otherwise) and name a listed, not white-listed entry by dispatch index and module file (case
// ignored); otherwise kFixError.
HookFixPlan PlanHookFix(KernelInfo& kernel, bool true_table_read, const std::wstring& type,
                        const std::wstring& index_text, const std::wstring& function, const std::wstring& module_file);
