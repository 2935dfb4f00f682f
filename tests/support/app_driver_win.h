#pragma once
// Starts the real program under test in the Wine prefix and drives it from outside: its windows,
// its message boxes, its exit.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct RunningApp {
  PROCESS_INFORMATION process = {};
  bool started = false;
};

struct AppLaunch {
  std::wstring exe;                 // full Windows path
  std::wstring arguments;           // after the program name
  std::wstring temp_folder;         // becomes TEMP and TMP of the program
  std::vector<std::pair<std::wstring, std::wstring>> environment;  // further variables to set
};

// The program of this test build's bitness: the 32-bit tests start the shipped 32-bit program.
#ifdef _WIN64
inline constexpr const wchar_t* kProgramFile = L"Ostrivex64.exe";
inline constexpr const wchar_t* kTestHooksProgramFile = L"Ostrivex64_testhooks.exe";
#else
inline constexpr const wchar_t* kProgramFile = L"Ostrivex.exe";
inline constexpr const wchar_t* kTestHooksProgramFile = L"Ostrivex_testhooks.exe";
#endif

// The program's path in the prefix: OX_APP_DIR + "\" + file name.
std::wstring AppPath(const wchar_t* file_name);
// A new empty folder for one test case under the prefix's C:\ox-tests.
std::wstring FreshFolder(const std::wstring& name);

RunningApp StartApp(const AppLaunch& launch);
// The first visible top-level window of the process with that class (and title when given), or
// null after the timeout.
HWND WaitForWindow(DWORD pid, const wchar_t* class_name, const wchar_t* title, DWORD timeout_ms);
// The text of a message box's text control.
std::wstring MessageBoxText(HWND box);
// Presses the default button of a message box.
void PressOk(HWND box);
// Waits for the process to end; its exit code, or STILL_ACTIVE after the timeout.
DWORD WaitForExit(RunningApp& app, DWORD timeout_ms);
// Asks the main window to close.
void CloseMainWindow(HWND window);
// Ends the process if it still runs and closes its handles.
void StopApp(RunningApp& app);

bool FileExists(const std::wstring& path);
// How many entries of a folder match a pattern such as "*.reg"; 0 when the folder cannot be listed.
std::size_t CountFiles(const std::wstring& folder, const wchar_t* pattern);
// The lines of a UTF-8 text file (a byte-order mark and carriage returns removed).
std::vector<std::wstring> ReadUtf8Lines(const std::wstring& path);
// The whole file's bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::wstring& path);
// Creates (replaces, whatever its attributes) the file with exactly these bytes; false when it
// cannot be written.
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
// A value's data as text, read in the 64-bit view (a DWORD as its decimal number, a string up to its
// first NUL); nothing when the key or value does not exist.
std::optional<std::wstring> ReadValueAsText(HKEY root, const std::wstring& path, const std::wstring& name);
// A string value (REG_SZ) written, its key created when missing, in the given view (0,
// KEY_WOW64_64KEY or KEY_WOW64_32KEY); false when either fails.
bool WriteRegistryText(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& name,
                       const std::wstring& text);
bool RegistryValueExists(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& name);
// Deletes the value if it is there.
void DeleteRegistryValue(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& name);
// Creates (replaces) a shell shortcut to `target` with `arguments` through the shell's own link
// object; COM must be initialised on the thread. False when it could not be saved.
bool WriteShortcut(const std::wstring& path, const std::wstring& target, const std::wstring& arguments);
// Creates the folder and every missing folder above it.
void MakeFolders(const std::wstring& folder);
// The desktop folder of the prefix's user.
std::wstring DesktopFolder();
// Deletes a key and everything below it in the given registry view (KEY_WOW64_64KEY or
// KEY_WOW64_32KEY), also from a 32-bit test, whose plain deletes reach only the 32-bit view of the
// machine's software keys. True when the key is gone.
bool DeleteKeyInView(HKEY root, const std::wstring& path, REGSAM view);
// Imports a .reg file with the prefix's own registry editor ("regedit /s"); false when it cannot start.
bool ImportRegFile(const std::wstring& file);

// For tests that run a window in their own process: handles this thread's messages until the
// condition holds (true) or the time is up (false).
bool PumpUntil(const std::function<bool()>& done, DWORD timeout_ms = 20000);
// True when the thread handle is null or the thread has ended.
bool ThreadEnded(HANDLE thread);
