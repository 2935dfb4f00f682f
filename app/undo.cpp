#include "app/undo.h"

#include "report/report_format.h"

const wchar_t* UndoReasonText(UndoReason reason) {
  switch (reason) {
    case UndoReason::kRestored:
      return L"restored";
    case UndoReason::kNotChanged:
      return L"not changed by the run";
    case UndoReason::kExistsNow:
      return L"exists now (force replaces it)";
    case UndoReason::kChangedSince:
      return L"changed since the run (force replaces it)";
    case UndoReason::kBackupMissing:
      return L"backup missing";
    case UndoReason::kBackupDamaged:
      return L"backup damaged";
    case UndoReason::kNotInBackup:
      return L"not in the backup";
    case UndoReason::kNotKept:
      return L"the present state could not be kept (force replaces it)";
    case UndoReason::kFailed:
      return L"restore failed";
  }
  return L"restore failed";
}

std::wstring UndoItemWhat(const ManifestItem& item) {
  switch (item.kind) {
    case ManifestKind::kRegValue:
    case ManifestKind::kRegReplace:
      return OneLineText(item.root_name + L"\\" + item.key_path + L" : " + (item.value_name.empty() ? L"@" : item.value_name));
    case ManifestKind::kRegKey:
    case ManifestKind::kHive:
      return OneLineText(item.root_name + L"\\" + item.key_path);
    case ManifestKind::kTask:
      return OneLineText(L"Task " + item.original + (item.task_kind == 1 && !item.original.ends_with(L"\\") ? L"\\" : L"") +
                     (item.task_kind == 1 ? item.task_name : L""));
    case ManifestKind::kFile:
    case ManifestKind::kHosts:
    case ManifestKind::kPrefs:
      return OneLineText(item.original);
  }
  return {};
}

bool EverythingRestored(const UndoResult& result) {
  if (!result.run_found) return false;
  for (const UndoItem& item : result.items) {
    if (!item.restored && item.reason != UndoReason::kNotChanged) return false;
  }
  return true;
}
