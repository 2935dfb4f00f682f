/*
 * Checks single registry values and hands each one found wrong to RunFlaggedEntryFlow, with the
 * bytes to write back when it is to be replaced. The absent, DWORD and string checks turn their
 * arguments into bytes and go through CheckValue, which reads the whole key and lets
 * JudgeValueData decide. The path and accepted-text checks fetch one value through QueryRowValue
 * and compare its text instead. Both roads start their entry from PrepareEntry and pass the same
 * ScanContext along.
 */
#include "reg/value_checks_win.h"

#include "detect/classify.h"
#include "detect/classify_win.h"
#include "detect/path_rules_win.h"
#include "platform/debug_log.h"
#include "platform/text.h"
#include "reg/flagged_entry_win.h"
#include "reg/reg_access_win.h"
#include "reg/reg_key.h"
#include "reg/reg_removal_win.h"
#include "reg/scan_owner_win.h"
#include "report/scan_objects.h"

namespace {

// Both callers read the key first, because root_name is taken from the RegKey and not from the
// row.
RegistryEntry PrepareEntry(const ValueRow& row, const RegKey& key, const std::wstring& user_label) {
  RegistryEntry entry;
  entry.root = RootValue(row.root);
  entry.root_name = key.root_name;
  entry.key_path = row.key_path;
  entry.view = row.view;
  entry.key_signature = KeySignature(row.key_path, row.view);
  entry.display_path = DisplayPath(row.key_path, row.view);
  entry.user_label = user_label;
  entry.tag = row.tag;
  entry.category = row.category;
  return entry;
}

// Reads one value for the path and accepted-text checks; false (nothing logged) when it is absent.
bool QueryRowValue(const ValueRow& row, ScanContext& scan, RegistryEntry& entry) {
  RegKey key;
  key.log = scan.log;
  RegValue value;
  value.name = row.value_name;
  if (!QueryValue(row.root, row.key_path, row.view, ScanOwner(scan), value, key)) return false;
  scan.log->Write(L"[%s][0x%x] %s\\%s", row.tag.c_str(), row.view, key.root_name.c_str(), row.key_path.c_str());
  entry = PrepareEntry(row, key, std::wstring());
  entry.value_name = row.value_name;
  entry.value_text = value.text;
  entry.value_type = value.type;
  return true;
}

}  // namespace

std::uint32_t CheckValue(const ValueCheck& check, ScanContext& scan) {
  DebugLog& log = *scan.log;
  const ValueRow& row = check.row;
  RegKey key;
  key.log = scan.log;
  ReadKey(false, row.root, row.key_path, row.view, ScanOwner(scan), key);
  log.Write(L"[%s][0x%x] %s\\%s : %s", row.tag.c_str(), row.view, key.root_name.c_str(), row.key_path.c_str(),
                    row.value_name.c_str());
  // A key that cannot be opened or queried counts as no finding, even when good data is given. The
  // same holds for an absent value: the loop below judges only what the key lists, so a missing
  // value is not created.
  if (key.open_status != 0 || key.query_status != 0) {
    log.Write(L"[%s] Open : 0x%x -- Query : 0x%x", row.tag.c_str(), key.open_status, key.query_status);
    return 0;
  }
  log.Write(L"[%s] [Values : %d]", row.tag.c_str(), static_cast<unsigned>(key.values.size()));
  RegistryEntry prepared = PrepareEntry(row, key, check.user_label);
  std::uint32_t flagged = 0;
  for (std::size_t index = 0; index < key.values.size(); ++index) {
    // Each value gets a fresh copy, so the replacement and files of one finding do not leak into
    // the next.
    RegistryEntry entry = prepared;
    FillEntryFromKey(key, entry, index, false);
    log.Write(L"[%s] [%d : %s]", row.tag.c_str(), static_cast<unsigned>(index + 1), entry.value_name.c_str());
    if (!equal_ignoring_case(entry.value_name, row.value_name)) continue;
    ValueFinding finding = JudgeValueData(key.values[index].data, check.bad, check.good);
    if (finding == ValueFinding::kNone) continue;
    FlaggedAction action = FlaggedAction::kRemove;
    if (finding == ValueFinding::kReplace) {
      // JudgeValueData answers kReplace only after it has seen good data, so check.good holds a
      // value here.
      entry.replacement = *check.good;
      action = FlaggedAction::kReplace;
    }
    RunFlaggedEntryFlow(entry, action, entry.files, scan);
    ++flagged;
  }
  return flagged;
}

std::uint32_t CheckValueAbsent(const ValueRow& row, ScanContext& scan) {
  // With neither bad nor good data the verdict is kRemove whatever the value holds, even when it
  // is empty.
  return CheckValue({row, std::wstring(), std::nullopt, std::nullopt}, scan);
}

std::uint32_t CheckDwordValue(const ValueRow& row, std::uint32_t bad, std::uint32_t good, ScanContext& scan) {
  // With bad 1 and good 0, a value of 1 is rewritten as 00 00 00 00, while a value of 2 is left
  // alone because it does not start with the bad bytes.
  return CheckValue({row, std::wstring(), DwordBytes(bad), DwordBytes(good)}, scan);
}

std::uint32_t CheckStringValue(const ValueRow& row, const std::optional<std::wstring>& bad, const std::wstring& good,
                               ScanContext& scan, const std::wstring& user_label) {
  std::optional<ValueBytes> bad_bytes;
  // The pattern includes the terminating NUL, so the prefix test compares a whole text: bad "0"
  // flags "0" but not "01".
  if (bad) bad_bytes = StringBytes(*bad);
  return CheckValue({row, user_label, bad_bytes, StringBytes(good)}, scan);
}

std::uint32_t CheckStringValueAllUsers(const ValueRow& row, const std::optional<std::wstring>& bad,
                                       const std::wstring& good, ScanContext& scan) {
  RegKey users;
  users.log = scan.log;
  // The root is only listed: read rights are enough, and no owner to hand over, so that the root's
  // security is never changed.
  ReadKey(true, HKEY_USERS, L"", kView64, nullptr, users);
  std::uint32_t flagged = 0;
  for (const std::wstring& user : users.subkeys) {
    ValueRow user_row = row;
    user_row.root = HKEY_USERS;
    // For the subkey "S-1-5-18" and the row path "Software\X" this gives "S-1-5-18\Software\X".
    // The subkey is also passed on as the user label.
    user_row.key_path = user + L"\\" + row.key_path;
    flagged += CheckStringValue(user_row, bad, good, scan, user);
  }
  return flagged;
}

void CheckPathValue(const ValueRow& row, const std::wstring& expected_path, ScanContext& scan) {
  RegistryEntry entry;
  if (!QueryRowValue(row, scan, entry)) return;
  // Works on a copy, so that the entry keeps the value's text as it was read.
  std::wstring text = entry.value_text;
  normalize_path(*scan.system, text);
  std::vector<FileRecord> files;
  split_command_line(text, files);
  std::wstring path = text;
  if (!files.empty()) {
    // Only the first file of the command line is compared, so arguments and further files do not
    // count as a difference. The normalised path is stored back because the classification below
    // receives the same list.
    normalize_path(*scan.system, files.front().path);
    path = files.front().path;
  }
  if (equal_ignoring_case(path, expected_path)) return;
  ClassifyContext classify = MakeClassifyContext(scan);
  // A differing path is not enough by itself: the value is left as it is unless the classification
  // flags it too.
  if (!classify_entry(classify, entry, files)) return;
  // An empty expected path leaves the replacement empty: the value is emptied, which is how a
  // DLL-loading list is switched off.
  if (!expected_path.empty()) entry.replacement = StringBytes(expected_path);
  RunFlaggedEntryFlow(entry, FlaggedAction::kReplace, files, scan);
}

void CheckAcceptedValue(const ValueRow& row, const std::vector<std::wstring>& accepted_texts,
                        const std::wstring& replacement_text, ScanContext& scan) {
  RegistryEntry entry;
  if (!QueryRowValue(row, scan, entry)) return;
  for (const std::wstring& accepted : accepted_texts) {
    // One match is enough to leave the value alone; with an empty list, a value that exists is
    // flagged whatever it holds.
    if (equal_ignoring_case(entry.value_text, accepted)) return;
  }
  entry.replacement = StringBytes(replacement_text);
  RunFlaggedEntryFlow(entry, FlaggedAction::kReplace, {}, scan);
}
