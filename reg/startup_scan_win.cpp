#include "reg/startup_scan_win.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "db/pattern_lists.h"
#include "detect/classify.h"
#include "detect/classify_win.h"
#include "detect/file_fact_prefetch_win.h"
#include "detect/path_rules.h"
#include "detect/path_rules_win.h"
#include "files/file_removal_win.h"
#include "files/quarantine_win.h"
#include "files/shortcut_win.h"
#include "platform/debug_log.h"
#include "platform/folder_listing.h"
#include "platform/string_ids.h"
#include "platform/system_info.h"
#include "platform/text.h"
#include "reg/flagged_entry_win.h"
#include "reg/profile_paths.h"
#include "reg/profile_view_win.h"
#include "reg/task_scheduler_win.h"
#include "report/registry_category.h"
#include "report/report_format.h"
#include "report/run_manifest_win.h"
#include "report/scan_objects.h"

namespace {

const wchar_t* kTaskTag = L"TASK";
const wchar_t* kStartupTag = L"STARTUP";


// Names and command lines come from the task store and the file system: one log line each.
std::wstring LogText(const std::wstring& text) { return OneLineText(text); }

// The files of an entry that the classification marked go to the quarantine list; in Delete mode
// only with an entry that is gone (the one the user kept or whose removal failed still starts
// them), and never a file already removed into the quarantine.
void QueueFlaggedFiles(ScanContext& scan, const std::vector<FileRecord>& files, bool entry_gone,
                       const std::wstring& removed_path) {
  if (scan.delete_mode && !entry_gone) return;
  for (const FileRecord& file : files) {
    if (!file.flagged) continue;
    if (!removed_path.empty() && equal_ignoring_case(file.path, removed_path)) continue;
    scan.objects->quarantine_files.push_back(file);
  }
}

void RecordAndShow(ScanContext& scan, const RegistryEntry& entry) {
  scan.objects->registry_entries.push_back(entry);
  SinkRegistryEntry(scan, RegistryListChoice::kRegistry);
}

// The profile folder a program lies in when it is another user's; empty otherwise.
std::wstring OtherUsersProfile(const std::wstring& path, const ScanContext& scan) {
  return OtherProfileOf(path, ProfilesFolder(), scan.system->folders[kFolderProfile]);
}

// Saves the task's definition, then deletes it; a task whose definition could not be saved stays.
bool DeleteTask(const TaskInfo& task, const TaskCalls& calls, ScanContext& scan, RegistryEntry& entry) {
  DebugLog& log = *scan.log;
  std::wstring saved_path;
  std::uint32_t saved = calls.save(task, scan.system->quarantine_folder, saved_path);
  if (saved != 0) {
    log.Write(L"[TASK] Task not saved, kept : %s [0x%x]", LogText(task.name).c_str(), saved);
    entry.removal_result = saved;
    entry.status = ErrorStatusText(saved);
    return false;
  }
  log.Write(L"[TASK] Task saved : %s -> %s", LogText(task.name).c_str(), saved_path.c_str());
  ManifestItem item;
  item.kind = ManifestKind::kTask;
  item.backup = saved_path;
  item.task_name = task.name;
  item.task_kind = task.kind;
  item.original = task.path;
  ReadBackupFacts(item);
  std::uint32_t seq = 0;
  if (const std::uint32_t listed = RecordChange(scan.manifest, item, seq); listed != 0) {
    // A change undo could not know of is not made.
    entry.removal_result = listed;
    entry.status = ErrorStatusText(listed);
    return false;
  }
  std::uint32_t removed = calls.remove(task, log);
  RecordOutcome(scan.manifest, seq, removed);
  entry.removal_result = removed;
  if (removed != 0) {
    log.Write(L"[TASK] Task ERROR : %s [0x%x]", LogText(task.name).c_str(), removed);
    entry.status = L"ERROR";
    return false;
  }
  log.Write(L"[TASK] Task DELETED : %s [%s]", LogText(task.name).c_str(), LogText(entry.value_text).c_str());
  entry.status = ScanText(scan, kTextDeleted);
  return true;
}

void JudgeTaskAs(const TaskInfo& task, const TaskCalls& calls, const ClassifyContext& classify, ScanContext& scan) {
  DebugLog& log = *scan.log;
  log.Write(L"[TASK][%d] Task : %s", static_cast<int>(task.kind), LogText(task.name).c_str());
  std::wstring application = task.application;
  std::wstring parameters = task.parameters;
  normalize_path(*scan.system, application);
  normalize_path(*scan.system, parameters);
  const std::wstring command = application + L" " + parameters;
  std::vector<FileRecord> files;
  split_command_line(command, files);

  RegistryEntry entry;
  entry.tag = kTaskTag;
  entry.category = kCategoryTask;
  entry.key_path = task.path;
  entry.value_name = task.name;
  entry.value_text = command;
  if (!classify_entry(classify, entry, files)) return;
  log.Write(L"[TASK] _FOUND_ %s [%s]", LogText(task.name).c_str(), LogText(command).c_str());
  const bool selected = scan.objects->IsEntrySelected(entry);
  log.Write(L"[Task][Chk : %b] _FOUND_ %s : %s", static_cast<int>(selected), LogText(task.name).c_str(),
            LogText(command).c_str());
  bool gone = false;
  if (!selected) {
    entry.status = ScanText(scan, kTextNotSelected);
  } else if (!scan.delete_mode) {
    entry.status = ScanText(scan, kTextFound);
  } else {
    gone = DeleteTask(task, calls, scan, entry);
  }
  QueueFlaggedFiles(scan, files, gone, L"");
  RecordAndShow(scan, entry);
}

// A task that runs a program of another user's profile is judged with that profile's folders.
void JudgeTask(const TaskInfo& task, const TaskCalls& calls, const ClassifyContext& classify, ScanContext& scan) {
  std::wstring application = task.application;
  normalize_path(*scan.system, application);
  const std::wstring profile = OtherUsersProfile(application, scan);
  if (profile.empty()) return JudgeTaskAs(task, calls, classify, scan);
  ProfileView view(scan, profile);
  JudgeTaskAs(task, calls, MakeClassifyContext(view.scan), view.scan);
}

// Removes a flagged startup file: a checked, scrambled copy first (the file stays when there is
// none), then the deletion, logged in the quarantine log like every removal.
bool DeleteStartupFile(const FileRecord& listed, ScanContext& scan, RegistryEntry& entry) {
  FileRecord record;
  record.name = listed.name;
  record.path = listed.path;
  const std::wstring& folder = scan.system->quarantine_folder;
  DeleteFileEntry(record, folder, kStartupTag, scan.manifest);
  AppendQuarantineReport(record, folder);
  scan.log->Write(L"[Startup] Remove : %s -> %u [%s]", LogText(record.path).c_str(), record.removal_result,
                  record.quarantine_name.c_str());
  if (record.removal_result == Removed) {
    entry.status = ScanText(scan, kTextDeleted);
    return true;
  }
  if (record.removal_result == RemovedAtReboot) {
    entry.status = ScanText(scan, kTextRemovedAtReboot);
    scan.objects->needs_reboot = true;
    return true;
  }
  entry.removal_result = record.last_error;
  entry.status = record.status.empty() ? ErrorStatusText(record.last_error) : record.status;
  return false;
}

// A startup item as read from its folder: the entry it would be and the files it starts.
struct StartupItem {
  FileRecord listed;
  RegistryEntry entry;
  std::vector<FileRecord> files;
};

// `shortcut` is what the item's shortcut says; null for a program.
StartupItem ReadStartupItem(const std::wstring& folder, const std::wstring& label, const std::wstring& name,
                            const ShortcutText* shortcut, ScanContext& scan) {
  const bool is_shortcut = shortcut != nullptr;
  DebugLog& log = *scan.log;
  StartupItem item;
  item.listed.name = name;
  item.listed.path = folder + L"\\" + name;
  RegistryEntry& entry = item.entry;
  entry.tag = kStartupTag;
  entry.category = is_shortcut ? kCategoryStartupShortcut : kCategoryStartupProgram;
  entry.user_label = label;
  entry.key_path = folder;
  entry.value_name = name;
  std::vector<FileRecord>& files = item.files;
  if (!is_shortcut) {
    log.Write(L"[Startup] %s -> %s", folder.c_str(), LogText(name).c_str());
    split_command_line(item.listed.path, files);
    if (files.empty()) files.push_back(item.listed);
    entry.value_text = item.listed.path;
    return item;
  }
  const std::wstring& target = shortcut->target;
  const std::wstring& arguments = shortcut->arguments;
  log.Write(L"[Startup] %s -> %s : %s", folder.c_str(), LogText(target).c_str(), LogText(arguments).c_str());
  files = CommandFiles(scan, target);
  bool runs_dll = false;
  for (const FileRecord& file : files) runs_dll = runs_dll || equal_ignoring_case(file.name, L"rundll32.exe");
  entry.value_text = target;
  // The library rundll32 runs is what the shortcut really starts: it is judged with it.
  if (runs_dll) {
    std::vector<FileRecord> argument_files = CommandFiles(scan, arguments);
    files.insert(files.end(), argument_files.begin(), argument_files.end());
    entry.value_text += L"|" + arguments;
  }
  return item;
}

void JudgeStartupItem(StartupItem& item, const ClassifyContext& classify, ScanContext& scan) {
  RegistryEntry& entry = item.entry;
  if (!classify_entry(classify, entry, item.files)) return;
  const bool selected = scan.objects->IsEntrySelected(entry);
  scan.log->Write(L"[Startup][Chk : %b] _FOUND_ %s : %s", static_cast<int>(selected), LogText(entry.value_name).c_str(),
                  LogText(entry.value_text).c_str());
  bool gone = false;
  std::wstring removed_path;
  if (!scan.delete_mode) {
    entry.status = ScanText(scan, kTextFound);
  } else if (!selected) {
    entry.status = ScanText(scan, kTextNotSelected);
  } else {
    gone = DeleteStartupFile(item.listed, scan, entry);
    if (gone) removed_path = item.listed.path;
  }
  QueueFlaggedFiles(scan, item.files, gone, removed_path);
  RecordAndShow(scan, entry);
}

// The profile folder's part of the current user's startup folder ("\AppData\Roaming\...\Startup"),
// which every profile's startup folder shares; empty when the startup folder is not inside it.
std::wstring StartupSuffix(const std::wstring& startup, const std::wstring& profile) {
  if (profile.empty() || startup.size() < profile.size() || !starts_with_ignoring_case(startup, profile)) return {};
  return startup.substr(profile.size());
}

// The startup items of one folder, by kind, as listed.
struct StartupFolderNames {
  std::wstring folder;
  std::vector<std::wstring> shortcuts;  // *.lnk
  std::vector<std::wstring> programs;   // *.exe

  std::vector<std::wstring> ShortcutPaths() const {
    std::vector<std::wstring> paths;
    for (const std::wstring& name : shortcuts) paths.push_back(folder + L"\\" + name);
    return paths;
  }
};

StartupFolderNames ListStartupFolder(const std::wstring& folder) {
  StartupFolderNames names;
  names.folder = folder;
  for (bool is_shortcut : {true, false}) {
    const std::wstring extension = is_shortcut ? L".lnk" : L".exe";
    // Names only: a startup item is judged by what it starts, never by whether it is locked.
    std::vector<std::wstring>& listed = is_shortcut ? names.shortcuts : names.programs;
    if (!ListFolderNames(folder, L"", extension, false, listed)) continue;
    // "*.exe" also matches a longer extension through its short name ("a.exe1" is "A~1.EXE").
    listed.erase(std::remove_if(listed.begin(), listed.end(),
                                [&](const std::wstring& name) { return !ends_with_ignoring_case(name, extension); }),
                 listed.end());
  }
  return names;
}

// The folder's items, shortcuts first; `shortcuts` from `first_shortcut` on are this folder's.
std::vector<StartupItem> ReadStartupItems(const StartupFolderNames& names, const std::wstring& label,
                                          const std::vector<ShortcutText>& shortcuts, std::size_t first_shortcut,
                                          ScanContext& scan) {
  std::vector<StartupItem> items;
  for (std::size_t index = 0; index < names.shortcuts.size(); ++index) {
    const std::size_t at = first_shortcut + index;
    const ShortcutText none;
    items.push_back(ReadStartupItem(names.folder, label, names.shortcuts[index],
                                    at < shortcuts.size() ? &shortcuts[at] : &none, scan));
  }
  for (const std::wstring& name : names.programs) items.push_back(ReadStartupItem(names.folder, label, name, nullptr, scan));
  return items;
}

// The programs of the shortcuts and the programs themselves are read ahead together.
void ReadAhead(const ClassifyContext& classify, const std::vector<StartupItem*>& items) {
  std::vector<std::vector<FileRecord>> named;
  std::vector<std::int32_t> categories;
  for (const StartupItem* item : items) {
    named.push_back(item->files);
    categories.push_back(static_cast<std::int32_t>(item->entry.category));
  }
  PrefetchFileFacts(classify, named, kClassifyRegistryFile, categories);
}

void ReadAhead(const ClassifyContext& classify, std::vector<StartupItem>& items) {
  std::vector<StartupItem*> pointers;
  for (StartupItem& item : items) pointers.push_back(&item);
  ReadAhead(classify, pointers);
}

// Runs `work` with a context whose user folders are the profile's: the scanning user's own
// context for the scanning user's profile, else a view of the other profile.
template <typename Work>
void WithProfileOf(const std::wstring& name, const std::wstring& profiles, ScanContext& scan, Work work) {
  const std::wstring profile_path = profiles + L"\\" + name;
  if (equal_ignoring_case(profile_path, scan.system->folders[kFolderProfile])) {
    work(scan);
    return;
  }
  ProfileView view(scan, profile_path);
  work(view.scan);
}

}  // namespace

void ScanTasks(ScanContext& scan) {
  const TaskCalls& calls = scan.tasks != nullptr ? *scan.tasks : SystemTaskCalls();
  std::vector<TaskInfo> tasks = calls.enumerate(scan.system->folders[kFolderWindows], *scan.log);
  ClassifyContext classify = MakeClassifyContext(scan);
  for (const TaskInfo& task : tasks) JudgeTask(task, calls, classify, scan);
}

void ScanStartupFolder(const std::wstring& folder, const std::wstring& label, ScanContext& scan) {
  if (folder.empty()) return;
  StartupFolderNames names = ListStartupFolder(folder);
  const std::vector<ShortcutText> shortcuts = ReadShortcuts(names.ShortcutPaths());
  std::vector<StartupItem> items = ReadStartupItems(names, label, shortcuts, 0, scan);
  ClassifyContext classify = MakeClassifyContext(scan);
  ReadAhead(classify, items);
  for (StartupItem& item : items) JudgeStartupItem(item, classify, scan);
}

void ScanUserStartupFolders(ScanContext& scan) {
  DebugLog& log = *scan.log;
  const std::wstring& startup = scan.system->folders[kFolderStartup];
  const std::wstring& profile = scan.system->folders[kFolderProfile];
  log.Write(L"**** Startup : %s", startup.c_str());
  log.Write(L"**** UserProfile : %s", profile.c_str());
  const std::wstring suffix = StartupSuffix(startup, profile);
  if (suffix.empty()) return;
  log.Write(L"[Startup] Suffix : %s", suffix.c_str());
  const std::wstring profiles = ProfilesFolder();
  log.Write(L"[Startup] Profile dir : %s", profiles.c_str());
  if (profiles.empty()) return;
  std::vector<std::wstring> profile_names;
  ListFolderNames(profiles, L"", L"", true, profile_names);
  const std::wstring& common = scan.system->folders[kFolderCommonStartup];
  // Every profile's folder is listed, its shortcuts read and the files they name read ahead
  // together, before any is judged: one batch keeps every processor busy, one per profile would
  // wait for each profile's slowest file.
  std::vector<StartupFolderNames> folders;
  std::vector<std::wstring> labels;
  for (const std::wstring& name : profile_names) {
    const std::wstring folder = profiles + L"\\" + name + suffix;
    // Where the all-users profile sits among the profiles (Windows 2000 and XP), its startup
    // folder is the common one, which has its own pass.
    if (!common.empty() && equal_ignoring_case(folder, common)) continue;
    log.Write(L"[Startup] %s", folder.c_str());
    folders.push_back(ListStartupFolder(folder));
    labels.push_back(name);
  }
  std::vector<std::wstring> shortcut_paths;
  for (const StartupFolderNames& folder : folders) {
    const std::vector<std::wstring> paths = folder.ShortcutPaths();
    shortcut_paths.insert(shortcut_paths.end(), paths.begin(), paths.end());
  }
  const std::vector<ShortcutText> shortcuts = ReadShortcuts(shortcut_paths);
  // Each profile's items are read and judged with that profile's folders.
  std::vector<std::vector<StartupItem>> items(folders.size());
  std::size_t first_shortcut = 0;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    WithProfileOf(labels[i], profiles, scan, [&](ScanContext& owner) {
      items[i] = ReadStartupItems(folders[i], labels[i], shortcuts, first_shortcut, owner);
    });
    first_shortcut += folders[i].shortcuts.size();
  }
  std::vector<StartupItem*> all;
  for (std::vector<StartupItem>& profile_items : items) {
    for (StartupItem& item : profile_items) all.push_back(&item);
  }
  ReadAhead(MakeClassifyContext(scan), all);
  for (std::size_t i = 0; i < folders.size(); ++i) {
    WithProfileOf(labels[i], profiles, scan, [&](ScanContext& owner) {
      ClassifyContext classify = MakeClassifyContext(owner);
      for (StartupItem& item : items[i]) JudgeStartupItem(item, classify, owner);
    });
  }
}

void ScanCommonStartupFolder(ScanContext& scan) {
  const std::wstring& common = scan.system->folders[kFolderCommonStartup];
  if (common.empty()) return;
  ScanStartupFolder(common, L"Common", scan);
}
