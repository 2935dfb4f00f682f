/*
 * Reduces the results of a finished run to one process exit code. Scan and delete share the same
 * test for findings, and delete puts a test for failures in front of it, so a failure outranks
 * everything that was removed. Undo is judged from its own result alone, with the checks ordered
 * from the gravest outcome to the mildest.
 */
#include "app/cli/cli_exit.h"

#include <algorithm>
#include <string>

#include "app/undo.h"
#include "kernel/kernel_info.h"
#include "report/scan_objects.h"

namespace {

bool AnyHookOutsideWhiteList(const KernelInfo& kernel) {
  for (const std::vector<HookEntry>* list : {&kernel.ssdt_hooks, &kernel.shadow_hooks, &kernel.inline_hooks,
                                             &kernel.irp_hooks}) {
    // One hook that is not whitelisted in one of the four lists is enough; whitelisted hooks alone
    // do not count as a finding.
    if (std::any_of(list->begin(), list->end(), [](const HookEntry& hook) { return !hook.whitelisted; })) return true;
  }
  return false;
}

bool FileFailed(const FileRecord& file) { return file.removal_result == RemoveFailed; }

}  // namespace

bool HasFindings(const ScanObjects& objects, const KernelInfo* kernel, const std::vector<std::uint32_t>& families) {
  return !objects.processes.empty() || !objects.windows.empty() || !objects.registry_entries.empty() ||
         !objects.particular_files.empty() || !families.empty() ||
         (kernel != nullptr && AnyHookOutsideWhiteList(*kernel));
}

bool HasFailedRemovals(const ScanObjects& objects) {
  // The error status has one form in every language ("ERROR [0x%x]"); the other statuses are
  // translated texts.
  for (const RegistryEntry& entry : objects.registry_entries) {
    // Searching backwards from position 0 can match only at the very start, so "ERROR [0x5]"
    // counts and the same text further inside a status does not.
    if (entry.status.rfind(L"ERROR [", 0) == 0) return true;
    if (std::any_of(entry.files.begin(), entry.files.end(), FileFailed)) return true;
  }
  // Quarantine files count for failures here, although HasFindings does not look at them.
  return std::any_of(objects.particular_files.begin(), objects.particular_files.end(), FileFailed) ||
         std::any_of(objects.quarantine_files.begin(), objects.quarantine_files.end(), FileFailed);
}

int ScanExitCode(const ScanObjects& objects, const KernelInfo* kernel, const std::vector<std::uint32_t>& families) {
  return HasFindings(objects, kernel, families) ? kExitFindings : kExitNothingFound;
}

int DeleteExitCode(const ScanObjects& objects, const KernelInfo* kernel, const std::vector<std::uint32_t>& families) {
  // A backup that does not read back is a way back lost: as serious as a removal that failed.
  if (HasFailedRemovals(objects) || !objects.backup_check.failed.empty()) return kExitSomeFailed;
  return HasFindings(objects, kernel, families) ? kExitFindings : kExitNothingFound;
}

int UndoExitCode(const UndoResult& result) {
  if (!result.run_found) return kExitCannotStart;
  if (!EverythingRestored(result)) return kExitSomeFailed;
  // Reached only when EverythingRestored has accepted the result, so a list without a restored
  // item, or an empty one, means there was nothing to put back.
  const bool any = std::any_of(result.items.begin(), result.items.end(), [](const UndoItem& item) { return item.restored; });
  return any ? kExitFindings : kExitNothingFound;
}
