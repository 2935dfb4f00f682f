/*
 * Launches a program with a controlled environment, finds and answers its windows from outside,
 * and prepares and inspects the files, shortcuts and registry values around it. StartApp fills a
 * RunningApp whose process id feeds WaitForWindow; the window found there goes to MessageBoxText,
 * PressOk or CloseMainWindow. WaitForExit only observes the process, so StopApp must still follow
 * it to release the handles. The registry helpers open and close their own key on each call and
 * keep nothing between calls. PumpUntil serves the other case, where the window belongs to the
 * calling thread.
 */
#include "tests/support/app_driver_win.h"

#include <shlobj.h>

#include <cwchar>
#include <map>

#include "platform/text_file_win.h"

namespace {

// Unset, empty and too long all come back as an empty string. On success the length excludes the
// terminator, so at most 1023 characters fit; for a longer value the call returns the size it
// needs, which is 1024 or more.
std::wstring EnvironmentVariable(const wchar_t* name) {
  wchar_t value[1024] = {};
  DWORD length = GetEnvironmentVariableW(name, value, 1024);
  return (length > 0 && length < 1024) ? std::wstring(value) : std::wstring();
}

// The test's own environment with some variables replaced, as a CreateProcessW block.
std::vector<wchar_t> EnvironmentBlock(const std::map<std::wstring, std::wstring>& overrides) {
  std::map<std::wstring, std::wstring> variables;
  wchar_t* current = GetEnvironmentStringsW();
  // The block is a run of NUL-terminated strings ended by an empty one, so stepping by length plus
  // one reaches the next entry.
  for (const wchar_t* p = current; *p != L'\0'; p += std::wcslen(p) + 1) {
    std::wstring entry = p;
    // The search starts at 1 because Windows keeps per-drive folders in entries whose name begins
    // with an equals sign: "=C:=C:\work" splits at index 3 into "=C:" and "C:\work".
    std::size_t equals = entry.find(L'=', 1);
    if (equals == std::wstring::npos) continue;
    variables[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  FreeEnvironmentStringsW(current);
  for (const auto& [name, value] : overrides) {
    // Variable names ignore case on Windows but the map does not. An inherited "Temp" has to go
    // before "TEMP" is set, or the block would carry both.
    for (auto it = variables.begin(); it != variables.end();) {
      it = _wcsicmp(it->first.c_str(), name.c_str()) == 0 ? variables.erase(it) : std::next(it);
    }
    variables[name] = value;
  }
  std::vector<wchar_t> block;
  for (const auto& [name, value] : variables) {
    std::wstring entry = name + L"=" + value;
    block.insert(block.end(), entry.begin(), entry.end());
    block.push_back(L'\0');
  }
  // A second NUL after the last entry's own marks the end of the block.
  block.push_back(L'\0');
  return block;
}

// Carries the criteria into the EnumWindows callback and the result back out. A null title accepts
// any title; found stays null until a window matches.
struct WindowSearch {
  DWORD pid;
  const wchar_t* class_name;
  const wchar_t* title;
  HWND found;
};

// Returning TRUE moves the enumeration on to the next window, FALSE ends it at the first match.
// The class is compared without regard to case, as Windows does, but the title must match exactly.
BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<WindowSearch*>(parameter);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != search->pid || !IsWindowVisible(window)) return TRUE;
  wchar_t class_name[256] = {};
  GetClassNameW(window, class_name, 256);
  if (_wcsicmp(class_name, search->class_name) != 0) return TRUE;
  if (search->title != nullptr) {
    wchar_t title[512] = {};
    GetWindowTextW(window, title, 512);
    if (std::wcscmp(title, search->title) != 0) return TRUE;
  }
  search->found = window;
  return FALSE;
}

// Stops at the first static control that has text. A message box's icon is a static control too,
// with an empty text, so empty ones are passed over.
BOOL CALLBACK FindStaticText(HWND child, LPARAM parameter) {
  wchar_t class_name[64] = {};
  GetClassNameW(child, class_name, 64);
  if (_wcsicmp(class_name, L"Static") != 0) return TRUE;
  wchar_t text[2048] = {};
  GetWindowTextW(child, text, 2048);
  if (text[0] == L'\0') return TRUE;
  *reinterpret_cast<std::wstring*>(parameter) = text;
  return FALSE;
}

}  // namespace

std::wstring AppPath(const wchar_t* file_name) {
  std::wstring folder = EnvironmentVariable(L"OX_APP_DIR");
  return folder + L"\\" + file_name;
}

// The name is followed by process id, tick count and a counter: "reg" in process 120 at tick 5000
// gives "C:\ox-tests\reg-120-5000-1" on the first call. The root usually exists already, and that
// failure is ignored.
std::wstring FreshFolder(const std::wstring& name) {
  std::wstring root = L"C:\\ox-tests";
  CreateDirectoryW(root.c_str(), nullptr);
  // The tick count alone repeats for tests that follow each other within one tick: count too.
  static LONG made = 0;
  wchar_t unique[48];
  std::swprintf(unique, 48, L"-%lu-%lu-%ld", GetCurrentProcessId(), GetTickCount(), InterlockedIncrement(&made));
  std::wstring folder = root + L"\\" + name + unique;
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

RunningApp StartApp(const AppLaunch& launch) {
  std::map<std::wstring, std::wstring> overrides = {{L"TEMP", launch.temp_folder}, {L"TMP", launch.temp_folder}};
  // Applied after TEMP and TMP, so a test that lists one of these itself wins over temp_folder.
  for (const auto& [name, value] : launch.environment) overrides[name] = value;
  std::vector<wchar_t> environment = EnvironmentBlock(overrides);
  std::wstring command = L"\"" + launch.exe + L"\"";
  if (!launch.arguments.empty()) command += L" " + launch.arguments;
  // CreateProcessW may write into the command line, so it gets a mutable, terminated copy.
  std::vector<wchar_t> command_buffer(command.begin(), command.end());
  command_buffer.push_back(L'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  RunningApp app;
  // Without the Unicode flag the wide block would be read as ANSI text. On success the app owns
  // both the process and the thread handle until StopApp.
  app.started = CreateProcessW(launch.exe.c_str(), command_buffer.data(), nullptr, nullptr, FALSE,
                               CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup, &app.process) != FALSE;
  return app;
}

// Looks before checking the time, so even a timeout of 0 gets one search.
HWND WaitForWindow(DWORD pid, const wchar_t* class_name, const wchar_t* title, DWORD timeout_ms) {
  DWORD start = GetTickCount();
  for (;;) {
    WindowSearch search = {pid, class_name, title, nullptr};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) return search.found;
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives 32
    // ms.
    if (GetTickCount() - start > timeout_ms) return nullptr;
    Sleep(100);
  }
}

std::wstring MessageBoxText(HWND box) {
  std::wstring text;
  EnumChildWindows(box, FindStaticText, reinterpret_cast<LPARAM>(&text));
  return text;
}

// Posts the message a click on OK would produce, and does not wait for the box to handle it.
void PressOk(HWND box) { PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }

DWORD WaitForExit(RunningApp& app, DWORD timeout_ms) {
  if (!app.started) return STILL_ACTIVE;
  if (WaitForSingleObject(app.process.hProcess, timeout_ms) != WAIT_OBJECT_0) return STILL_ACTIVE;
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(app.process.hProcess, &code);
  return code;
}

void CloseMainWindow(HWND window) { PostMessageW(window, WM_CLOSE, 0, 0); }

// Clearing started at the end makes a second call do nothing, so the handles are not closed twice.
void StopApp(RunningApp& app) {
  if (!app.started) return;
  if (WaitForSingleObject(app.process.hProcess, 0) == WAIT_TIMEOUT) {
    // Our own handle came from CreateProcessW and keeps every right the program's list denies.
    TerminateProcess(app.process.hProcess, 1);
    // Termination only begins with the call above; the wait gives the process up to 10 seconds to
    // be really gone and let go of its files.
    WaitForSingleObject(app.process.hProcess, 10000);
  }
  CloseHandle(app.process.hThread);
  CloseHandle(app.process.hProcess);
  app.started = false;
}

std::string ReadFileBytes(const std::wstring& path) {
  // Sharing only reads makes the open fail while another handle has the file open for writing; the
  // result is then empty, as for a missing file.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes(GetFileSize(file, nullptr), '\0');
  DWORD read = 0;
  if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) read = 0;
  CloseHandle(file);
  bytes.resize(read);
  return bytes;
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  // A read-only or hidden file refuses to be recreated.
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // CREATE_ALWAYS has already emptied the file, so empty content needs no write.
  bool ok = bytes.empty() ||
            (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size());
  CloseHandle(file);
  return ok;
}

std::optional<std::wstring> ReadValueAsText(HKEY root, const std::wstring& path, const std::wstring& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return std::nullopt;
  BYTE data[2048] = {};
  // Registry strings may be stored without a terminator. Offering 2046 of the 2048 zeroed bytes
  // leaves a NUL at the end in any case; longer data makes the query fail and gives nothing.
  DWORD size = sizeof(data) - sizeof(wchar_t);
  DWORD type = 0;
  LONG result = RegQueryValueExW(key, name.c_str(), nullptr, &type, data, &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) return std::nullopt;
  if (type == REG_DWORD) return std::to_wstring(*reinterpret_cast<DWORD*>(data));
  return std::wstring(reinterpret_cast<wchar_t*>(data));
}

bool WriteRegistryText(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& name, const std::wstring& text) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr) != 0) {
    return false;
  }
  // The size is in bytes and includes the terminator: "ab" is stored as 6 bytes.
  LONG result = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                               static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

bool RegistryValueExists(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return false;
  // With no buffers the query only tests existence, so type and size do not matter.
  bool exists = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return exists;
}

void DeleteRegistryValue(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_SET_VALUE | view, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, name.c_str());
  RegCloseKey(key);
}

bool WriteShortcut(const std::wstring& path, const std::wstring& target, const std::wstring& arguments) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    return false;
  }
  link->SetPath(target.c_str());
  link->SetArguments(arguments.c_str());
  IPersistFile* file = nullptr;
  // The link is saved through its second interface; if that cannot be had, Save is skipped and
  // file stays null for the release below.
  bool ok = SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
            SUCCEEDED(file->Save(path.c_str(), TRUE));
  if (file != nullptr) file->Release();
  link->Release();
  return ok;
}

void MakeFolders(const std::wstring& folder) { SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr); }

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// "a\r\n\r\nb" gives "a", "" and "b": blank lines are kept, a last line without a newline counts,
// and a final newline adds no extra line.
std::vector<std::wstring> ReadUtf8Lines(const std::wstring& path) {
  std::vector<std::wstring> lines;
  std::wstring text = ReadUtf8TextFile(path);
  std::wstring line;
  for (wchar_t c : text) {
    if (c == L'\r') continue;
    if (c == L'\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::wstring DesktopFolder() {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

std::size_t CountFiles(const std::wstring& folder, const wchar_t* pattern) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\" + pattern).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  std::size_t count = 0;
  // FindFirstFileW has already delivered the first match, so it is counted before asking for the
  // next. Matching folders count as well.
  do {
    ++count;
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return count;
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeout_ms) {
  DWORD start = GetTickCount();
  while (!done()) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (GetTickCount() - start > timeout_ms) return false;
    // Wakes early for a new message, and after 20 ms at the latest, so a condition that changes
    // without any message is still noticed.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

bool ThreadEnded(HANDLE thread) { return thread == nullptr || WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }

bool ImportRegFile(const std::wstring& file) {
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  std::wstring exe = std::wstring(windows) + L"\\regedit.exe";
  std::wstring command = L"\"" + exe + L"\" /s \"" + file + L"\"";
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION process = {};
  // A 32-bit test on 64-bit Windows would get the 32-bit editor, which writes the machine's
  // software keys into their 32-bit view: the system's own editor imports what a user's double
  // click imports.
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  PVOID redirection = nullptr;
  const bool unredirected = wow64 && Wow64DisableWow64FsRedirection(&redirection);
  const BOOL started =
      CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
  // The redirection setting belongs to the thread, so it is restored before either return, whether
  // or not the editor started.
  if (unredirected) Wow64RevertWow64FsRedirection(redirection);
  if (!started) return false;
  // Waits up to a minute so the imported values can be read on return. The result tells only that
  // the editor started, not what it imported.
  WaitForSingleObject(process.hProcess, 60000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

bool DeleteKeyInView(HKEY root, const std::wstring& path, REGSAM view) {
  HKEY key = nullptr;
  // A key that cannot be opened counts as gone, so deleting a missing key succeeds.
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return true;
  // Names are gathered before anything is deleted, because deleting during the enumeration would
  // shift the indexes and skip keys.
  std::vector<std::wstring> subkeys;
  wchar_t name[256];
  for (DWORD index = 0;; ++index) {
    // The call overwrites the length with the name's own, so it is reset for each subkey.
    DWORD length = 256;
    if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subkeys.emplace_back(name, length);
  }
  RegCloseKey(key);
  // Subkeys go first because a key that still has some cannot be deleted. Their results need no
  // check: a subkey left behind makes the parent's own delete fail.
  for (const std::wstring& subkey : subkeys) DeleteKeyInView(root, path + L"\\" + subkey, view);
  // Looked up: Windows before XP x64 has no views and no such call.
  using DeleteKeyEx = LONG(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);
  auto delete_key = reinterpret_cast<DeleteKeyEx>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"advapi32.dll"), "RegDeleteKeyExW")));
  LONG result = delete_key != nullptr ? delete_key(root, path.c_str(), view, 0) : RegDeleteKeyW(root, path.c_str());
  return result == ERROR_SUCCESS;
}
