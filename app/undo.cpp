/*
 * Puts the outcome of an undo into words and judges whether it was complete. One table links each
 * reason to a fixed English text and to the id of its translated text, and two lookups read it.
 * UndoItemWhat names the thing a manifest line is about, while EverythingRestored reduces a whole
 * result to yes or no.
 */
#include "app/undo.h"

#include "platform/string_ids.h"
#include "report/report_format.h"

namespace {

struct ReasonText {
  UndoReason reason;
  const wchar_t* text;
  std::uint32_t id;
};
// The lookups search by value, so the order of rows is free. A reason with no row is reported as a
// failed restore by both functions, so a new reason needs its row here.
constexpr ReasonText kReasonTexts[] = {
    {UndoReason::kRestored, L"restored", kTextUndoRestored},
    {UndoReason::kNotChanged, L"not changed by the run", kTextUndoNotChanged},
    {UndoReason::kExistsNow, L"exists now (force replaces it)", kTextUndoExistsNow},
    {UndoReason::kChangedSince, L"changed since the run (force replaces it)", kTextUndoChangedSince},
    {UndoReason::kBackupMissing, L"backup missing", kTextUndoBackupMissing},
    {UndoReason::kBackupDamaged, L"backup damaged", kTextUndoBackupDamaged},
    {UndoReason::kNotInBackup, L"not in the backup", kTextUndoNotInBackup},
    {UndoReason::kNotKept, L"what is there now could not be kept first", kTextUndoNotKept},
    {UndoReason::kFailed, L"restore failed", kTextUndoFailed},
    {UndoReason::kRestoredEntry, L"only the removed entry was put back (the key changed since the run)",
     kTextUndoRestoredEntry},
    {UndoReason::kRestoredMissing, L"the missing part was put back (what stayed was left)", kTextUndoRestoredMissing},
    {UndoReason::kPendingCancelled, L"deletion at restart cancelled", kTextUndoPendingCancelled},
    {UndoReason::kBackupOutside, L"backup outside the quarantine folder", kTextUndoBackupOutside},
};

}  // namespace

const wchar_t* UndoReasonText(UndoReason reason) {
  for (const ReasonText& entry : kReasonTexts) {
    if (entry.reason == reason) return entry.text;
  }
  return L"restore failed";
}

std::uint32_t UndoReasonTextId(UndoReason reason) {
  for (const ReasonText& entry : kReasonTexts) {
    if (entry.reason == reason) return entry.id;
  }
  return kTextUndoFailed;
}

std::wstring UndoItemWhat(const ManifestItem& item) {
  switch (item.kind) {
    case ManifestKind::kRegValue:
    case ManifestKind::kRegReplace:
      // "@" stands for the unnamed default value of a key. Root HKCU, path Software\X and an empty
      // name give "HKCU\Software\X : @".
      return OneLineText(item.root_name + L"\\" + item.key_path + L" : " + (item.value_name.empty() ? L"@" : item.value_name));
    case ManifestKind::kRegKey:
    case ManifestKind::kHive:
      return OneLineText(item.root_name + L"\\" + item.key_path);
    case ManifestKind::kKeySecurity:
      return OneLineText(L"Security of " + item.root_name + L"\\" + item.key_path);
    case ManifestKind::kFileSecurity:
      return OneLineText(L"Security of " + item.original);
    case ManifestKind::kTask:
      // For task kind 1 `original` is the folder and the name is appended, with a backslash only
      // if the folder lacks one: "\" and "A" give "Task \A", "\F" and "A" give "Task \F\A". For
      // other kinds `original` alone names the task.
      return OneLineText(L"Task " + item.original + (item.task_kind == 1 && !item.original.ends_with(L"\\") ? L"\\" : L"") +
                     (item.task_kind == 1 ? item.task_name : L""));
    case ManifestKind::kFile:
    case ManifestKind::kHosts:
    case ManifestKind::kPrefs:
    case ManifestKind::kHiveFile:
      return OneLineText(item.original);
  }
  // Reached only by a kind that no case covers, which yields an empty text.
  return {};
}

bool EverythingRestored(const UndoResult& result) {
  // Checked before the items, because a missing run or an unreadable line may leave no item behind
  // to show the gap, and an empty list passes the loop.
  if (!result.run_found || result.bad_lines != 0 || result.truncated) return false;
  for (const UndoItem& item : result.items) {
    // An item the run never changed needs no restoring, so it does not spoil the result; any other
    // unrestored item does.
    if (!item.restored && item.reason != UndoReason::kNotChanged) return false;
  }
  return true;
}
