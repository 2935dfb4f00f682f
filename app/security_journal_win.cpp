#include "app/security_journal_win.h"

#include "reg/reg_removal_win.h"

namespace {

const wchar_t* RootName(HKEY root) {
  if (root == HKEY_LOCAL_MACHINE) return L"HKLM";
  if (root == HKEY_CURRENT_USER) return L"HKCU";
  if (root == HKEY_USERS) return L"HKU";
  if (root == HKEY_CLASSES_ROOT) return L"HKCR";
  return L"ROOT";
}

}  // namespace

KeySecurityJournalScope::KeySecurityJournalScope(RunManifest& manifest) : manifest_(manifest) {
  InitializeCriticalSection(&lock_);
  journal_.record = &KeySecurityJournalScope::Record;
  journal_.context = this;
  previous_ = SetKeySecurityJournal(&journal_);
}

KeySecurityJournalScope::~KeySecurityJournalScope() {
  SetKeySecurityJournal(previous_);
  DeleteCriticalSection(&lock_);
}

bool KeySecurityJournalScope::Record(void* context, HKEY root, const std::wstring& path, std::uint32_t view,
                                     const std::wstring& sddl) {
  auto* self = static_cast<KeySecurityJournalScope*>(context);
  // Keys are read by several threads at once; the manifest takes one line at a time.
  EnterCriticalSection(&self->lock_);
  const bool recorded = self->Append(root, path, view, sddl);
  LeaveCriticalSection(&self->lock_);
  return recorded;
}

bool KeySecurityJournalScope::Append(HKEY root, const std::wstring& path, std::uint32_t view,
                                     const std::wstring& sddl) {
  ManifestItem item;
  item.kind = ManifestKind::kKeySecurity;
  item.root = RootValue(root);
  item.root_name = RootName(root);
  item.key_path = path;
  item.view = view;
  item.sddl = sddl;
  // Without a manifest (outside a removal run) the unlock goes on as before: the descriptor is
  // still put back when the operation ends. A manifest that failed refuses the unlock.
  std::uint32_t seq = 0;
  if (RecordChange(&manifest_, item, seq) != 0) return false;
  RecordOutcome(&manifest_, seq, 0);
  return true;
}
