/*
 * Walks shell values, services, class identifiers and GUID lists in the registry, judges them by
 * the signature database and the files they name, and hands flagged entries to
 * RunFlaggedEntryFlow. Settings, lists and results are shared through ScanContext. Services take
 * three passes that must keep their order: read all keys, possibly on several threads, prefetch
 * file facts, then judge one by one. ScanClsid differs from the rest: it records the GUIDs it
 * finds and queues flagged server files for quarantine, without making a registry entry.
 */
#include "reg/shell_service_scan_win.h"

#include <vector>

#include "db/signature_lookups.h"
#include "detect/classify.h"
#include "detect/classify_win.h"
#include "detect/file_fact_prefetch_win.h"
#include "detect/path_rules_win.h"
#include "platform/debug_log.h"
#include "platform/parallel_jobs_win.h"
#include "platform/text.h"
#include "reg/flagged_entry_win.h"
#include "reg/locked_service_win.h"
#include "reg/reg_access_win.h"
#include "reg/reg_key.h"
#include "reg/reg_removal_win.h"
#include "reg/scan_owner_win.h"
#include "reg/shell_values.h"
#include "reg/value_checks.h"
#include "report/registry_category.h"
#include "report/scan_objects.h"

namespace {

constexpr std::int32_t kAccessDenied = 5;

// The tally is optional, so a run without one counts nothing. ReadService, which may run on
// several threads, does not call this; the counting is done in the one-at-a-time passes.
void CountLookup(const ScanContext& scan) {
  if (scan.tally != nullptr) ++scan.tally->looked_up;
}

// A logon value always names a program; what names no existing file is judged as an unknown one
// at the place the text gives.
void KeepUnknownProgram(const std::wstring& normalised, std::vector<FileRecord>& files) {
  if (!files.empty()) return;
  FileRecord unknown;
  unknown.name = L"Unknown";
  unknown.path = normalised;
  files.push_back(unknown);
}

// One service as read before any is judged: its key, what it runs and the files that names.
struct ServiceRead {
  std::wstring key_path;
  RegKey key;
  ServiceInfo info;
  std::vector<FileRecord> files;
};

// A service's key, what it runs and the files that names (their existence asked of the system).
void ReadService(const std::wstring& services_path, const std::wstring& name, const ScanContext& scan,
                 ServiceRead& read) {
  read.key_path = services_path + L"\\" + name;
  read.key.log = scan.log;
  // A failed read is not reported here: its status stays in read.key, where JudgeService looks for
  // access denied.
  ReadKey(true, HKEY_LOCAL_MACHINE, read.key_path, kView64, ScanOwner(scan), read.key);
  read.info = ReadServiceInfo(name, read.key);
  // Without an image path the file list stays empty, and JudgeService then skips the
  // classification chain.
  if (!read.info.image_path.empty()) {
    std::wstring normalised;
    read.files = CommandFiles(scan, read.info.image_path, &normalised);
    // Starts at 1: the first file keeps the path CommandFiles gave it.
    for (std::size_t i = 1; i < read.files.size(); ++i) normalize_path(*scan.system, read.files[i].path);
  }
}

// Every service, on several threads: each costs a dozen registry requests and a few questions of
// the file system, and where each is a round trip, several under way at once read hundreds of
// services several times sooner. In turn while the debug log is on, so that its lines keep their
// order.
std::vector<ServiceRead> ReadServices(const std::wstring& services_path, const std::vector<std::wstring>& names,
                                         const ScanContext& scan) {
  constexpr unsigned kReadingThreads = 4;
  // Sized before any thread starts, so each call fills only its own slot and the vector never
  // moves. reads[i] therefore belongs to names[i] whatever order the threads finish in.
  std::vector<ServiceRead> reads(names.size());
  auto read = [&](std::size_t index) { ReadService(services_path, names[index], scan, reads[index]); };
  if (scan.log->enabled) {
    for (std::size_t index = 0; index < names.size(); ++index) read(index);
  } else {
    ForEachInParallel(names.size(), kReadingThreads, read);
  }
  return reads;
}

// Decides one service and acts on the verdict. The read passed in must be the one made for the
// same index, because the name comes from services and the rest from read.
void JudgeService(const std::wstring& services_path, const RegKey& services, std::size_t index, ServiceRead& read,
                  ScanContext& scan) {
  DebugLog& log = *scan.log;
  const std::wstring& name = services.subkeys[index];
  log.Write(L"[Services] -Next-");
  const std::wstring& key_path = read.key_path;
  const RegKey& service = read.key;
  ServiceInfo& info = read.info;
  std::vector<FileRecord>& files = read.files;

  RegistryEntry entry = PrepareEntry(HKEY_LOCAL_MACHINE, services.root_name, key_path, kView64, L"Services", kCategoryService);
  // Puts the service's name in value_name and marks the entry as a key with type 0xFFFFFFFF.
  FillEntryFromKey(services, entry, index, true);
  log.Write(L"[Services][0x%x] %s : %s", service.open_status, name.c_str(), info.image_path.c_str());
  // A service key that even the ownership fall-back cannot open is hiding itself: the mark the
  // importance summary counts.
  if (service.open_status == kAccessDenied) entry.reason_text = L"LOCK";
  if (info.image_path.empty()) info.image_path = name + L".sys";

  // Each service counts once: by the name lists when they decide, else by the chain.
  std::wstring owner;
  // The white list comes first and ends the matter, even for a service marked LOCK above or also
  // on the black list.
  if (check_list(*scan.db, *scan.lists, ListKind::RegValuesWhite, name, L"", owner)) {
    CountLookup(scan);
    return;
  }
  ClassifyContext classify = MakeClassifyContext(scan);
  bool judged = false;
  if (check_list(*scan.db, *scan.lists, ListKind::ServicesBlack, name, L"", owner)) {
    CountLookup(scan);
    // LOCK, if already set, is kept as the reason, so a black-listed service that cannot be opened
    // still counts as locked.
    if (entry.reason_text.empty()) entry.reason_text = L"BLSVC";
  } else if (!files.empty() && classify_entry(classify, entry, files)) {
    judged = true;
  } else {
    // With no files the chain never ran, so nothing has counted this service yet.
    if (files.empty()) CountLookup(scan);
    // A service that neither the list nor the chain flagged goes on only when its key was locked.
    if (entry.reason_text != L"LOCK") return;
  }
  // A service the chain judged keeps the chain's own marks.
  if (!judged) MarkFilesNobodyVouchesFor(classify, kCategoryService, files);
  RunFlaggedEntryFlow(entry, FlaggedAction::kRemoveKey, files, scan);
  // A result of 0 means the key is gone, and 1 is the value StartRemoval sets before any change,
  // which stays when the entry is not selected. Anything else is an error code, such as 5 for
  // access denied, and only then is the removal tried through the hive.
  if (scan.delete_mode && entry.removal_result != 0 && entry.removal_result != 1) {
    RemoveLockedServiceThroughHive(entry, services_path, files, scan);
  }
}

}  // namespace

void ScanShellKey(HKEY root, const std::wstring& key_path, const std::wstring& user_label, std::uint32_t view,
                  ScanContext& scan) {
  DebugLog& log = *scan.log;
  RegKey key;
  if (!ReadScannedKey(root, key_path, view, L"SHELL", scan, key)) return;
  log.Write(L"[SHELL] [Values : %d]", static_cast<int>(key.values.size()));
  // Built once and copied for each value, so that the reason, replacement or result of one value
  // cannot carry over to the next.
  const RegistryEntry prepared = PrepareEntry(root, key.root_name, key_path, view, L"SHELL", kCategoryShell, user_label);
  ClassifyContext classify = MakeClassifyContext(scan);
  for (std::size_t index = 0; index < key.values.size(); ++index) {
    if (!IsShellValueName(key.values[index].name)) continue;
    log.Write(L"[SHELL] %s", key.values[index].name.c_str());
    RegistryEntry entry = prepared;
    FillEntryFromKey(key, entry, index, false);
    std::wstring normalised;
    std::vector<FileRecord> files = CommandFiles(scan, entry.value_text, &normalised);
    // Has to come before classification, so that a value naming a missing program still reaches
    // the chain with one record to judge.
    KeepUnknownProgram(normalised, files);
    if (!classify_entry(classify, entry, files)) continue;
    const bool machine = root == HKEY_LOCAL_MACHINE;
    // HKEY_USERS counts as a user root because ScanShellKeyAllUsers reaches each user's key
    // through it.
    const bool user = root == HKEY_CURRENT_USER || root == HKEY_USERS;
    const ShellValueFix fix = DecideShellValueFix(machine, user, entry.value_name, view,
                                                  scan.system->folders[kFolderSystem]);
    // A flagged value for which no fix is decided is dropped here without being recorded.
    if (fix.action == ShellValueAction::kNone) continue;
    // Must be set before the flow runs: ReplaceValue writes these bytes to the registry and also
    // lists them in the manifest.
    if (fix.action == ShellValueAction::kReplace) entry.replacement = StringBytes(fix.replacement);
    RunFlaggedEntryFlow(entry, fix.action == ShellValueAction::kRemove ? FlaggedAction::kRemove : FlaggedAction::kReplace,
                        files, scan);
  }
}

void ScanShellKeyAllUsers(const std::wstring& key_path, ScanContext& scan) {
  RegKey users;
  users.log = scan.log;
  // Listed with read rights only: the root's security is never changed.
  ReadKey(true, HKEY_USERS, L"", kView64, nullptr, users);
  for (const std::wstring& user : users.subkeys) {
    // The subkey name serves twice, as the start of the path below HKEY_USERS and as the label of
    // the user in the entry.
    ScanShellKey(HKEY_USERS, user + L"\\" + key_path, user, kView64, scan);
  }
}

void ScanServices(const std::wstring& services_path, ScanContext& scan) {
  DebugLog& log = *scan.log;
  RegKey services;
  if (!ReadScannedKey(HKEY_LOCAL_MACHINE, services_path, kView64, L"Services", scan, services)) return;
  log.Write(L"[Services] [Subkeys : %d]", static_cast<int>(services.subkeys.size()));
  // Every service is read first, so that the programs no name list decides are read on every
  // processor at once; then each is judged in turn.
  std::vector<ServiceRead> reads = ReadServices(services_path, services.subkeys, scan);
  std::vector<std::vector<FileRecord>> named;
  for (std::size_t index = 0; index < services.subkeys.size(); ++index) {
    const std::wstring& name = services.subkeys[index];
    std::wstring owner;
    // These are the same two list checks JudgeService makes, and they should change together.
    // Nothing is counted here, since JudgeService counts these services when it reaches them.
    if (check_list(*scan.db, *scan.lists, ListKind::RegValuesWhite, name, L"", owner) ||
        check_list(*scan.db, *scan.lists, ListKind::ServicesBlack, name, L"", owner)) {
      continue;
    }
    // Copied rather than moved, because JudgeService still needs the files in reads.
    named.push_back(reads[index].files);
  }
  PrefetchFileFacts(MakeClassifyContext(scan), named, kClassifyRegistryFile, kCategoryService);
  // Runs on one thread in subkey order, since judging adds to the tally and results shared through
  // scan.
  for (std::size_t index = 0; index < services.subkeys.size(); ++index) {
    JudgeService(services_path, services, index, reads[index], scan);
  }
}

void ScanClsid(ScanContext& scan) {
  DebugLog& log = *scan.log;
  RegKey classes;
  classes.log = scan.log;
  ReadKey(false, HKEY_CLASSES_ROOT, L"CLSID", kView64, ScanOwner(scan), classes);
  log.Write(L"[GUID] %s\\%s", classes.root_name.c_str(), L"CLSID");
  if (classes.open_status != 0 || classes.query_status != 0) {
    log.Write(L"[GUID] Open : 0x%x -- Query : 0x%x", classes.open_status, classes.query_status);
    return;
  }
  ScanObjects& objects = *scan.objects;
  // Cleared only once the class list has been read; after a failed read the GUIDs found earlier
  // stay.
  objects.found_guids.clear();
  ClassifyContext classify = MakeClassifyContext(scan);
  for (const std::wstring& guid : classes.subkeys) {
    CountLookup(scan);
    std::wstring signature;
    if (!lookup_guid(*scan.db, guid, signature)) continue;
    objects.found_guids.push_back({guid, signature});
    log.Write(L"[GUID] _FOUND_ %s", guid.c_str());
    RegKey server;
    server.log = scan.log;
    ReadKey(false, HKEY_CLASSES_ROOT, L"CLSID\\" + guid + L"\\InProcServer32", kView64, ScanOwner(scan), server);
    // A class without a readable server value stays in found_guids but adds no files.
    if (server.values.empty()) continue;
    log.Write(L"[GUID] _PATH_ %s", server.values.front().text.c_str());
    std::vector<FileRecord> files;
    split_command_line(server.values.front().text, files);
    MarkFilesNobodyVouchesFor(classify, kCategoryGuidSubkeyList, files);
    for (FileRecord& file : files) {
      if (file.flagged) objects.quarantine_files.push_back(file);
    }
  }
}

void ScanGuidList(HKEY root, const std::wstring& key_path, const std::wstring& tag, std::uint32_t category,
                  std::uint32_t mode, ScanContext& scan) {
  DebugLog& log = *scan.log;
  RegKey key;
  if (!ReadScannedKey(root, key_path, kView64, tag, scan, key)) return;
  log.Write(L"[%s] [Values : %d]", tag.c_str(), static_cast<int>(key.values.size()));
  const RegistryEntry prepared = PrepareEntry(root, key.root_name, key_path, kView64, tag, category);
  // The verdict on a GUID rests on the database lookup alone, so the flow gets an empty file list.
  const std::vector<FileRecord> no_files;
  if (mode == 0 || mode == 1) {
    for (std::size_t index = 0; index < key.values.size(); ++index) {
      log.Write(L"[%s] %s", tag.c_str(), key.values[index].name.c_str());
      CountLookup(scan);
      RegistryEntry entry = prepared;
      FillEntryFromKey(key, entry, index, false);
      // Both choices are strings held by key, so the reference binds without a copy and stays
      // valid for the whole pass.
      const std::wstring& guid = mode == 0 ? key.values[index].name : key.values[index].text;
      // The lookup writes the signature it finds straight into the entry's reason.
      if (!lookup_guid(*scan.db, guid, entry.reason_text)) continue;
      RunFlaggedEntryFlow(entry, FlaggedAction::kRemove, no_files, scan);
    }
    return;
  }
  // Reached for mode 2, and for any other value but 0 and 1.
  for (std::size_t index = 0; index < key.subkeys.size(); ++index) {
    const std::wstring& guid = key.subkeys[index];
    log.Write(L"[%s] %s", tag.c_str(), guid.c_str());
    CountLookup(scan);
    // The path includes the GUID, so removing the key takes that one subkey and not the whole
    // list. This is why the entry is prepared anew for each subkey, unlike the value modes above,
    // which share one path.
    RegistryEntry entry = PrepareEntry(root, key.root_name, key_path + L"\\" + guid, kView64, tag, category);
    FillEntryFromKey(key, entry, index, true);
    if (!lookup_guid(*scan.db, guid, entry.reason_text)) continue;
    RunFlaggedEntryFlow(entry, FlaggedAction::kRemoveKey, no_files, scan);
  }
}
