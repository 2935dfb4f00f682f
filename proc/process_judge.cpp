/*
 * Decides whether a process is flagged and writes the reason into its entry. Rules tied to a
 * process name come first; what they leave open goes to the classification chain in the first
 * pass, or to a comparison with the quarantined files in the residue pass. Hidden processes have
 * their own test, in which the whitelist is asked before anything else.
 */
#include "proc/process_judge.h"

#include "db/pattern_lists.h"
#include "db/signature_lookups.h"
#include "detect/classify.h"
#include "detect/path_rules.h"
#include "platform/text.h"

bool classify_process_image(const ClassifyContext& context, ProcessEntry& entry) {
  // The chain takes tag2 ahead of tag; swapping them would exchange owner and reason.
  return classify_file(context, entry.name, entry.path, entry.tag2, entry.tag, kClassifyProcessImage, -1, false);
}

bool judge_process(const JudgeCalls& calls, ProcessEntry& entry, std::uint32_t services_pid) {
  if (match_name_mask(entry.name, L"rundll32.exe")) {
    // A rundll32.exe that is not flagged here still goes through the classification below, whereas
    // explorer.exe stops after its modules.
    if (calls.check_rundll32(calls.state, entry, false)) return true;
  } else if (match_name_mask(entry.name, L"explorer.exe")) {
    calls.check_modules(calls.state, entry, false);
    return false;
  }
  // Only the service manager starts svchost.exe; the exact letter case is what Windows uses.
  if (entry.name == L"svchost.exe" && services_pid != kNoProcessId && entry.parent_pid != services_pid) {
    // With services.exe at id 700, a svchost.exe whose parent is 1200 ends up here. A services_pid
    // of kNoProcessId turns the rule off.
    entry.kind = 1;
    entry.tag = L"SVCHOST";
    return true;
  }
  return calls.classify(calls.state, entry);
}

bool judge_residue(const JudgeCalls& calls, ProcessEntry& entry, const std::vector<FileRecord>& quarantine) {
  if (match_name_mask(entry.name, L"rundll32.exe")) return calls.check_rundll32(calls.state, entry, true);
  if (match_name_mask(entry.name, L"explorer.exe")) {
    calls.check_modules(calls.state, entry, true);
    return false;
  }
  if (entry.path.empty()) return false;
  for (const FileRecord& file : quarantine) {
    // Name and path must match the same record; a name from one file and a path from another do
    // not count.
    if (match_name_mask(entry.name, file.name) && match_name_mask(entry.path, file.path)) {
      entry.tag = L"RESIDUE";
      return true;
    }
  }
  return false;
}

bool already_listed(const ScanObjects& objects, const ProcessEntry& entry) {
  for (const ProcessEntry& listed : objects.processes) {
    if (listed.kind != 2 && listed.pid == entry.pid && equal_ignoring_case(listed.path, entry.path)) return true;
  }
  return false;
}

bool judge_hidden(SignatureDb& db, const PatternLists& lists, const SystemInfo& folders, ProcessEntry& entry) {
  // Set before the decision, so the tag is there even when the result is false: callers must go by
  // the return value.
  entry.tag = L"HIDDEN";
  std::wstring owner;
  if (check_list(db, lists, ListKind::FilesWhite, entry.name, entry.path, owner)) return false;
  // A hit here returns without touching tag2; only the list checks below supply an owner.
  if (is_suspicious_path(folders, entry.path) || is_made_of_digits(entry.name)) return true;
  if (check_list(db, lists, ListKind::FilesBlack, entry.name, entry.path, owner) ||
      check_list(db, lists, ListKind::FoldersBlack, entry.name, entry.path, owner) ||
      check_well_known_file(db, lists, entry.name, entry.path, owner) == 2) {
    entry.tag2 = owner;
    return true;
  }
  return false;
}
