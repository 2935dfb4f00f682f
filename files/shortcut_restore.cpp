/*
 * Makes the restore's decisions from names, attribute bits and an already filled SystemInfo,
 * without a system call of its own. The walk puts each listed entry through the skip tests and
 * sends the bits of a hidden one through AttributesWithoutHidden before setting them. Backup
 * subfolders and categories are turned into paths through system.folders, where an empty text
 * means an unknown folder and yields no path. The tables are constant and no state is kept between
 * calls.
 */
#include "files/shortcut_restore.h"

#include "platform/text.h"

namespace {

constexpr std::uint32_t kHidden = 0x2;
constexpr std::uint32_t kNormal = 0x80;
// Read-only, hidden, system, archive, normal, temporary, offline, not content-indexed: what
// SetFileAttributesW accepts.
constexpr std::uint32_t kSettable = 0x1 | 0x2 | 0x4 | 0x20 | 0x80 | 0x100 | 0x1000 | 0x2000;

// Compared as whole names at any depth. Only folders met in a listing are tested, so the Programs
// category can start at Program Files although the drive walk does not enter it.
constexpr const wchar_t* kSkippedFolders[] = {L"$RECYCLE.BIN", L"Config.Msi", L"System Volume Information",
                                              L"Recovery",     L"RECYCLER",   L"Windows",
                                              L"WINNT",        L"Program Files", L"WinDDK"};
constexpr const wchar_t* kSkippedFiles[] = {L"ntdetect.com", L"ntldr", L"pagefile.sys", L"hiberfil.sys"};

constexpr const wchar_t* kPinnedTaskbar = L"\\AppData\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar";

// The count ending each row must match its filled folders: a missing second folder is zero-filled,
// and its null suffix must not reach CategoryFolders. The last row names the profile's
// Microsoft\Windows folder itself because the walk from the profile stops at a folder called
// "Windows".
constexpr AttributeCategory kCategories[] = {
    {L"[Backup] DESKTOP...", 304, kShortcutDesktop,
     {{kFolderDesktop, L"", false}, {kFolderCommonDesktop, L"", false}}, 2},
    {L"[Backup] QUICK LAUNCH...", 305, kShortcutQuickLaunch, {{kFolderQuickLaunch, L"", false}}, 1},
    {L"[Backup] PROGRAMS...", 306, kShortcutPrograms,
     {{kFolderProgramFiles, L"", false}, {kFolderProgramFilesX86, L"", true}}, 2},
    {L"[Backup] START MENU...", 307, kShortcutStartMenu,
     {{kFolderStartMenu, L"", false}, {kFolderCommonStartMenu, L"", false}}, 2},
    {L"[Backup] MYDOCS...", 308, kShortcutDocuments,
     {{kFolderDocuments, L"", false}, {kFolderCommonDocuments, L"", false}}, 2},
    {L"[Backup] FAVORITES...", 309, kShortcutFavorites, {{kFolderFavorites, L"", false}}, 1},
    {L"[Backup] MUSIC...", 312, kShortcutMusic, {{kFolderMusic, L"", false}}, 1},
    {L"[Backup] PICTURES...", 311, kShortcutPictures, {{kFolderPictures, L"", false}}, 1},
    {L"[Backup] VIDEOS...", 313, kShortcutVideos, {{kFolderVideos, L"", false}}, 1},
    {L"[Backup] USERPROFILE...", 314, kShortcutUserFolder,
     {{kFolderProfile, L"", false}, {kFolderProfile, L"\\AppData\\Roaming\\Microsoft\\Windows", false}}, 2},
};

bool EqualsAny(std::wstring_view name, std::span<const wchar_t* const> names) {
  for (const wchar_t* each : names) {
    if (equal_ignoring_case(name, each)) return true;
  }
  return false;
}

}  // namespace

bool IsSkippedFolderName(std::wstring_view name) {
  if (name == L"." || name == L"..") return true;
  if (NameContainsNoCase(name, L".svn")) return true;
  return EqualsAny(name, kSkippedFolders);
}

bool IsSkippedFolder(std::wstring_view path, std::wstring_view name, const SystemInfo& system) {
  if (IsSkippedFolderName(name)) return true;
  const std::wstring& windows = system.folders[kFolderWindows];
  // Catches a Windows folder under an unlisted name, such as D:\WIN7, by its full path.
  return !windows.empty() && equal_ignoring_case(path, windows);
}

bool IsSkippedFileName(std::wstring_view name) {
  // Matched anywhere in the name, so "data.dbf" stays hidden too.
  if (NameContainsNoCase(name, L".ini") || NameContainsNoCase(name, L".db")) return true;
  if (!name.empty() && name.front() == L'~') return true;
  return EqualsAny(name, kSkippedFiles);
}

std::uint32_t AttributesWithoutHidden(std::uint32_t attributes) {
  // 0xA2 (normal, archive, hidden) becomes 0xA0 here and 0x20 on return; 0x82 leaves 0x80 alone,
  // which is returned as it is.
  const std::uint32_t kept = attributes & kSettable & ~kHidden;
  if (kept == 0) return kNormal;
  // NORMAL is valid only alone.
  return kept == kNormal ? kNormal : kept & ~kNormal;
}

std::wstring BackupTarget(std::wstring_view subfolder, const SystemInfo& system) {
  if (subfolder == L"1") return system.folders[kFolderCommonStartMenu];
  if (subfolder == L"2") return system.folders[kFolderQuickLaunch];
  if (subfolder == L"3") {
    const std::wstring& profile = system.folders[kFolderProfile];
    // An empty profile must not leave the suffix alone: it would be a path from the root of the
    // current drive.
    return profile.empty() ? std::wstring() : profile + kPinnedTaskbar;
  }
  if (subfolder == L"4") return system.folders[kFolderCommonDesktop];
  return {};
}

std::span<const AttributeCategory> AttributeCategories() { return kCategories; }

std::vector<std::wstring> CategoryFolders(const AttributeCategory& category, const SystemInfo& system) {
  std::vector<std::wstring> folders;
  for (std::size_t i = 0; i < category.folder_count; ++i) {
    const CategoryFolder& each = category.folders[i];
    if (each.only_64bit && !system.is_64bit) continue;
    const std::wstring& base = system.folders[each.folder];
    if (base.empty()) continue;
    folders.push_back(base + each.suffix);
  }
  return folders;
}

bool IsRestoredDrive(std::uint32_t type, std::wstring_view kind) {
  constexpr std::uint32_t kRemovable = 2;
  constexpr std::uint32_t kFixed = 3;
  // Windows reports a floppy drive as removable too, so the type alone cannot tell it from a USB
  // stick.
  return (type == kFixed || type == kRemovable) && !NameContainsNoCase(kind, L"Floppy");
}

bool IsDriveText(std::wstring_view folder) {
  if (folder.size() != 2 || folder[1] != L':') return false;
  const wchar_t letter = folder[0];
  return (letter >= L'A' && letter <= L'Z') || (letter >= L'a' && letter <= L'z');
}
