#pragma once
// The owner and access list of every key a removal run unlocks, kept in the run's manifest before
// the unlock, so that a run cut short while a key was unlocked can still give it back.
#include <windows.h>

#include "reg/reg_access_win.h"
#include "report/run_manifest_win.h"

// Records into `manifest` for the scope's life (every unlock of the process, whatever thread);
// the journal before it comes back when the scope ends.
class KeySecurityJournalScope {
 public:
  explicit KeySecurityJournalScope(RunManifest& manifest);
  ~KeySecurityJournalScope();
  KeySecurityJournalScope(const KeySecurityJournalScope&) = delete;
  KeySecurityJournalScope& operator=(const KeySecurityJournalScope&) = delete;

 private:
  static bool Record(void* context, HKEY root, const std::wstring& path, std::uint32_t view, const std::wstring& sddl);
  bool Append(HKEY root, const std::wstring& path, std::uint32_t view, const std::wstring& sddl);
  RunManifest& manifest_;
  CRITICAL_SECTION lock_;  // the win32 thread model of the toolchain has no std::mutex
  KeySecurityJournal journal_;
  const KeySecurityJournal* previous_ = nullptr;
};
