// The reference walk: what any program must do at least to look at the same objects as a Scan —
// enumerate the same keys, read their values, list the same folders, read every named file once.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <cwctype>
#include <set>
#include <vector>

#include "tests/app/bench/scan_bench.h"

namespace {

// Collects the paths that registry values, startup folders and task files name, then reads those
// files from start to end. The helpers add to one Walk: its counts grow as objects are met, and
// its set of lower-case paths lets a file named by many entries be read once. ReadFiles therefore
// has to run after the collecting steps. The keys and folders come from BenchRunKeys and
// MachineLayout, shared with the seeding. Whatever cannot be opened is skipped, so a walk has no
// failure result.
struct Walk {
  WalkCounts counts;
  std::set<std::wstring> files;  // lower case
};

std::wstring Lower(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  return text;
}

std::wstring Expand(const std::wstring& text) {
  wchar_t buffer[4096];
  DWORD size = ExpandEnvironmentStringsW(text.c_str(), buffer, 4096);
  // The returned size includes the terminator; a value above 4096 means the buffer was too small,
  // and the text is then used unexpanded.
  return size > 0 && size <= 4096 ? std::wstring(buffer) : text;
}

std::wstring WindowsFolder() {
  wchar_t path[MAX_PATH] = {};
  GetWindowsDirectoryW(path, MAX_PATH);
  return path;
}

// The program a command line names, and with rundll32 the library too (quoted parts, else the
// text up to the first blank).
void AddCommandFiles(Walk& walk, const std::wstring& command_line) {
  std::wstring text = Expand(command_line);
  std::vector<std::wstring> parts;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == L' ') {
      ++i;
    } else if (text[i] == L'"') {
      std::size_t end = text.find(L'"', i + 1);
      // Without a closing quote the part runs to the end of the text. The index then lands one
      // past the end, which the loop condition ends cleanly.
      if (end == std::wstring::npos) end = text.size();
      parts.push_back(text.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      std::size_t end = text.find(L' ', i);
      if (end == std::wstring::npos) end = text.size();
      parts.push_back(text.substr(i, end - i));
      i = end;
    }
  }
  if (parts.empty()) return;
  std::wstring first = parts[0];
  // Driver entries may be relative to the Windows folder: system32\drivers\benchdrv001.sys gets
  // that folder put in front.
  if (Lower(first).rfind(L"system32\\", 0) == 0) first = WindowsFolder() + L"\\" + first;
  walk.files.insert(Lower(first));
  if (Lower(first).find(L"rundll32.exe") != std::wstring::npos && parts.size() > 1) {
    // Cuts off an entry point joined by a comma, so x.dll,Run becomes x.dll. For a quoted library
    // the quote has already ended the part, and with no comma the whole part is kept.
    std::wstring library = parts[1].substr(0, parts[1].find(L','));
    walk.files.insert(Lower(library));
  }
}

bool ReadString(HKEY key, const wchar_t* name, std::wstring& text) {
  wchar_t buffer[2048];
  // Holds back one character for the terminator added below, since registry strings may be stored
  // without one.
  DWORD size = sizeof(buffer) - sizeof(wchar_t);
  DWORD type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS) return false;
  buffer[size / sizeof(wchar_t)] = L'\0';
  text = buffer;
  // The text is set for other types too, so callers must go by the result.
  return type == REG_SZ || type == REG_EXPAND_SZ;
}

// Every subkey of root\path, then the value `value` of its subkey `sub` (or of itself).
void WalkSubkeys(Walk& walk, HKEY root, const wchar_t* path, REGSAM view, const wchar_t* sub, const wchar_t* value) {
  HKEY parent = nullptr;
  if (RegOpenKeyExW(root, path, 0, KEY_READ | view, &parent) != ERROR_SUCCESS) return;
  ++walk.counts.keys;
  wchar_t name[512];
  for (DWORD index = 0;; ++index) {
    // Set again in each round, because the call replaces it with the length of the name found.
    DWORD length = 512;
    if (RegEnumKeyExW(parent, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    std::wstring child = std::wstring(name) + (sub != nullptr ? std::wstring(L"\\") + sub : L"");
    HKEY key = nullptr;
    // A class without the wanted subkey ends up here and is not counted as an entry.
    if (RegOpenKeyExW(parent, child.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) continue;
    ++walk.counts.keys;
    ++walk.counts.entries;
    std::wstring text;
    if (ReadString(key, value, text)) {
      ++walk.counts.values;
      AddCommandFiles(walk, text);
    }
    RegCloseKey(key);
  }
  RegCloseKey(parent);
}

void WalkRunKeys(Walk& walk) {
  for (const BenchRunKey& run : BenchRunKeys()) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(run.root, run.path, 0, KEY_READ | run.view, &key) != ERROR_SUCCESS) continue;
    ++walk.counts.keys;
    wchar_t name[512];
    wchar_t data[2048];
    for (DWORD index = 0;; ++index) {
      // Both sizes are in-out parameters: they must be reset in each round, or a short value would
      // shrink the room for the next.
      DWORD name_length = 512;
      DWORD size = sizeof(data) - sizeof(wchar_t);
      DWORD type = 0;
      if (RegEnumValueW(key, index, name, &name_length, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) !=
          ERROR_SUCCESS) {
        break;
      }
      data[size / sizeof(wchar_t)] = L'\0';
      ++walk.counts.values;
      ++walk.counts.entries;
      AddCommandFiles(walk, data);
    }
    RegCloseKey(key);
  }
}

// Returns bare names, so callers add the folder again. Subfolders are left out, and a missing
// folder gives an empty list.
std::vector<std::wstring> ListFiles(const std::wstring& folder, const wchar_t* pattern) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found = {};
  HANDLE search = FindFirstFileW((folder + L"\\" + pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

void WalkStartupFolders(Walk& walk, const BenchLayout& layout) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  for (const std::wstring& folder : layout.startup_folders) {
    for (const std::wstring& name : ListFiles(folder, L"*.exe")) {
      ++walk.counts.entries;
      // Added whole rather than as a command line, because blanks in the folder would split it.
      walk.files.insert(Lower(folder + L"\\" + name));
    }
    for (const std::wstring& name : ListFiles(folder, L"*.lnk")) {
      ++walk.counts.entries;
      IShellLinkW* link = nullptr;
      if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&link)))) {
        continue;
      }
      IPersistFile* file = nullptr;
      wchar_t target[MAX_PATH] = {};
      wchar_t arguments[1024] = {};
      // The order matters: the link has to be loaded before its target and arguments can be read,
      // and the first failure skips the rest.
      if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
          SUCCEEDED(file->Load((folder + L"\\" + name).c_str(), STGM_READ)) &&
          SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, 0)) &&
          SUCCEEDED(link->GetArguments(arguments, 1024))) {
        // Rebuilt as a command line, so that the rundll32 rule applies to shortcuts too. The
        // quotes keep a target with blanks in one part.
        AddCommandFiles(walk, L"\"" + std::wstring(target) + L"\" " + arguments);
      }
      if (file != nullptr) file->Release();
      link->Release();
    }
  }
  CoUninitialize();
}

void WalkTasks(Walk& walk, const BenchLayout& layout) {
  for (const std::wstring& name : ListFiles(layout.tasks_folder, L"*")) {
    HANDLE file = CreateFileW((layout.tasks_folder + L"\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    char buffer[8192];
    DWORD read = 0;
    // A failed read leaves the count at zero; the text is then empty and the file is passed over
    // for lack of a command.
    ReadFile(file, buffer, sizeof(buffer) - 1, &read, nullptr);
    CloseHandle(file);
    buffer[read] = '\0';
    std::string xml(buffer);
    std::size_t start = xml.find("<Command>");
    std::size_t end = xml.find("</Command>");
    if (start == std::string::npos || end == std::string::npos || end < start) continue;
    ++walk.counts.entries;
    // Nine is the length of the opening tag: with the tag at 10 and the closing one at 40, the
    // command is the 21 bytes from 19.
    std::string command = xml.substr(start + 9, end - start - 9);
    int size = MultiByteToWideChar(CP_UTF8, 0, command.c_str(), static_cast<int>(command.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, command.c_str(), static_cast<int>(command.size()), wide.data(), size);
    walk.files.insert(Lower(wide));
  }
}

void ReadFiles(Walk& walk) {
  std::vector<char> buffer(1u << 20);
  for (const std::wstring& path : walk.files) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    ++walk.counts.files;
    DWORD read = 0;
    // Reads in blocks of 1 MB until a read fails or returns nothing, which marks the end of the
    // file.
    while (ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) && read > 0) {
      walk.counts.bytes += read;
    }
    CloseHandle(file);
  }
}

}  // namespace

WalkCounts ReferenceWalk() {
  // New for each call, so the warm-up walk leaves nothing in the counts of the timed one.
  Walk walk;
  BenchLayout layout = MachineLayout();
  // The 32-bit view holds a separate set of class ids, so one view alone would miss part of the
  // seeded ones.
  for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    WalkSubkeys(walk, HKEY_LOCAL_MACHINE, L"Software\\Classes\\CLSID", view, L"InprocServer32", nullptr);
  }
  WalkRunKeys(walk);
  WalkSubkeys(walk, HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Services", KEY_WOW64_64KEY, nullptr, L"ImagePath");
  WalkStartupFolders(walk, layout);
  WalkTasks(walk, layout);
  ReadFiles(walk);
  return walk.counts;
}
