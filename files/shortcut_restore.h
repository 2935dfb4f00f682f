#pragma once
// What the shortcut and attribute restore decides without touching the disk: which names keep
// their hidden attribute, where each numbered folder of the backup goes back to, which folders each
// category walks, and which drives are walked. The walks themselves are shortcut_restore_win.h.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_info.h"
#include "report/scan_objects.h"

// The folder in the temporary folder where fake disk utilities move the shortcuts they hide.
inline constexpr const wchar_t* kShortcutBackupFolderName = L"smtmp";

// Folders the attribute walk never enters or changes: "." and "..", anything containing ".svn",
// and the system's own folders whose hidden attribute is meant ("$RECYCLE.BIN", "Config.Msi",
// "System Volume Information", "Recovery", "RECYCLER", "Windows", "WINNT" (Windows 2000, and XP
// upgraded from it), "Program Files", "WinDDK"). Letter case ignored; "Program Files (x86)" is not
// skipped.
bool IsSkippedFolderName(std::wstring_view name);

// IsSkippedFolderName of the name, or the folder (full path) is the running system's Windows
// folder whatever it is called. Letter case ignored.
bool IsSkippedFolder(std::wstring_view path, std::wstring_view name, const SystemInfo& system);

// Files that stay hidden: a name containing ".ini" or ".db" (desktop.ini, thumbs.db and the other
// thumbnail caches), "ntdetect.com", "ntldr", "pagefile.sys", "hiberfil.sys", and any name that
// begins with "~" (setup and office work files). Letter case ignored.
bool IsSkippedFileName(std::wstring_view name);

// The attributes to set on an entry that was hidden: the settable ones without hidden (never the
// directory, compressed, encrypted, sparse or reparse-point bits, which SetFileAttributesW cannot
// set); FILE_ATTRIBUTE_NORMAL (0x80) when none is left. 0x27 (archive, system, hidden, read-only)
// -> 0x25; 0x12 (directory, hidden) -> 0x80.
std::uint32_t AttributesWithoutHidden(std::uint32_t attributes);

// The folder a subfolder of the backup is copied back into, by its exact name: "1" the common Start
// menu, "2" the Quick Launch folder, "3" the pinned taskbar items under the user profile, "4" the
// common Desktop. Empty for any other name (such a subfolder is ignored) and when the folder it
// names is unknown.
std::wstring BackupTarget(std::wstring_view subfolder, const SystemInfo& system);

// One folder a category walks: a folder of SystemInfo, optionally followed by a suffix, optionally
// only on 64-bit Windows.
struct CategoryFolder {
  FolderIndex folder;
  const wchar_t* suffix;  // appended to the folder ("" for none)
  bool only_64bit;
};

// One category of the attribute walk: its debug-log line, the string id of its header, the
// counter triple it fills and its folders, in the order they are walked.
struct AttributeCategory {
  const wchar_t* log_line;
  std::uint32_t header_id;
  ShortcutFolder counters;
  CategoryFolder folders[2];
  std::size_t folder_count;
};

// The categories in the order they are walked: Desktop, Quick launch, Programs, Start menu, My
// documents, My favorites, My music, My pictures, My videos, User folder.
std::span<const AttributeCategory> AttributeCategories();

// The folders of a category on this system, in order; a folder whose text is empty is left out,
// and so is a 64-bit-only folder on 32-bit Windows.
std::vector<std::wstring> CategoryFolders(const AttributeCategory& category, const SystemInfo& system);

// Whether a drive of the drive map is walked: fixed (3) or removable (2) drives whose kind text
// (the device path, "\Device\Floppy0" for a floppy drive) does not contain "Floppy", case ignored.
bool IsRestoredDrive(std::uint32_t type, std::wstring_view kind);

// A drive text such as "C:" (a letter and a colon and nothing else). Such a text names the current
// folder on that drive when it is used as a path on its own, so the walk reads its root through
// "C:\*" and never changes the attributes of "C:" itself.
bool IsDriveText(std::wstring_view folder);
