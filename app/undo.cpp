#include "app/undo.h"

#include "report/report_format.h"

namespace {

struct ReasonText {
  UndoReason reason;
  const wchar_t* text;
};
constexpr ReasonText kReasonTexts[] = {
    {UndoReason::kRestored, L"restored"},
    {UndoReason::kNotChanged, L"not changed by the run"},
    {UndoReason::kExistsNow, L"exists now (force replaces it)"},
    {UndoReason::kChangedSince, L"changed since the run (force replaces it)"},
    {UndoReason::kBackupMissing, L"backup missing"},
    {UndoReason::kBackupDamaged, L"backup damaged"},
    {UndoReason::kNotInBackup, L"not in the backup"},
    {UndoReason::kNotKept, L"what is there now could not be kept first"},
    {UndoReason::kFailed, L"restore failed"},
};

}  // namespace

const wchar_t* UndoReasonText(UndoReason reason) {
  for (const ReasonText& entry : kReasonTexts) {
    if (entry.reason == reason) return entry.text;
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
    case ManifestKind::kKeySecurity:
      return OneLineText(L"Security of " + item.root_name + L"\\" + item.key_path);
    case ManifestKind::kFileSecurity:
      return OneLineText(L"Security of " + item.original);
    case ManifestKind::kTask:
      return OneLineText(L"Task " + item.original + (item.task_kind == 1 && !item.original.ends_with(L"\\") ? L"\\" : L"") +
                     (item.task_kind == 1 ? item.task_name : L""));
    case ManifestKind::kFile:
    case ManifestKind::kHosts:
    case ManifestKind::kPrefs:
    case ManifestKind::kHiveFile:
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
