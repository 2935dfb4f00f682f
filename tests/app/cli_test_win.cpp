// Drives the console program in the Wine prefix: its help, version and refusals; exit code 3 for a
// user without administrator rights (the test build's seam), for a second instance (the test holds
// the mutex) and for a delete without a scan; a scan of the clean prefix (exit 0, empty lists); a
// scan of seeded Run values with hostile names (exit 1, every seeded finding in the JSON, names
// given back); then delete --except one id, which keeps that value and removes the rest but one
// whose name no .reg backup can carry (exit 2, a failed removal); then undo, which puts every value
// and the removed startup program back byte for byte, leaves a program that came back since, and
// with --force puts the copy back over it.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "tests/support/app_session_win.h"

namespace {

using nlohmann::json;

#ifdef _WIN64
const wchar_t* kCliFile = L"OstrivexCli64.exe";
const wchar_t* kCliTestHooksFile = L"OstrivexCli64_testhooks.exe";
#else
const wchar_t* kCliFile = L"OstrivexCli.exe";
const wchar_t* kCliTestHooksFile = L"OstrivexCli_testhooks.exe";
#endif

constexpr DWORD kRunTimeout = 300000;
const wchar_t* kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* kJsonFolder = L"C:\\ox-tests\\cli-json";  // read by app_cli_json_schema afterwards

std::wstring QuarantineFolder() { return DesktopFolder() + L"\\OX_Quarantine"; }

struct CliResult {
  DWORD exit_code = STILL_ACTIVE;
  std::string output;  // the standard output and error streams, UTF-8
};

// Runs the console program to its end with its output streams in a file.
CliResult RunCli(const wchar_t* file, const std::wstring& arguments, const std::wstring& temp,
                 bool not_admin = false) {
  CliResult result;
  // A file of its own for each run, shared: under Wine the child's copy of the handle may outlive
  // the child for a moment.
  static int runs = 0;
  const std::wstring output_path = temp + L"\\output-" + std::to_wstring(++runs) + L".txt";
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE output = CreateFileW(output_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) {
    result.output = "cannot create the output file\n";
    return result;
  }
  SetEnvironmentVariableW(L"TEMP", temp.c_str());
  SetEnvironmentVariableW(L"TMP", temp.c_str());
  SetEnvironmentVariableW(L"OX_TEST_NOT_ADMIN", not_admin ? L"1" : nullptr);
  std::wstring command = L"\"" + AppPath(file) + L"\" " + arguments;
  std::vector<wchar_t> buffer(command.begin(), command.end());
  buffer.push_back(L'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = output;
  startup.hStdError = output;
  PROCESS_INFORMATION process = {};
  const std::wstring exe = AppPath(file);
  if (CreateProcessW(exe.c_str(), buffer.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &process) != FALSE) {
    DWORD waited = WaitForSingleObject(process.hProcess, kRunTimeout);
    if (waited != WAIT_OBJECT_0) {
      result.output = "wait: " + std::to_string(waited) + " " + std::to_string(GetLastError()) + "\n";
      TerminateProcess(process.hProcess, 99);
    }
    GetExitCodeProcess(process.hProcess, &result.exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    result.output = "CreateProcess failed: " + std::to_string(GetLastError()) + "\n";
  }
  CloseHandle(output);
  SetEnvironmentVariableW(L"OX_TEST_NOT_ADMIN", nullptr);
  HANDLE written = CreateFileW(output_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  if (written != INVALID_HANDLE_VALUE) {
    std::string bytes(GetFileSize(written, nullptr), '\0');
    DWORD read = 0;
    if (!ReadFile(written, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) read = 0;
    bytes.resize(read);
    result.output += bytes;
    CloseHandle(written);
  }
  return result;
}

json ReadJson(const std::wstring& path) {
  return json::parse(ReadFileBytes(path), nullptr, false);
}

// The registry rows of a report whose value name is `name` (UTF-8).
std::vector<json> RowsNamed(const json& report, const std::string& name) {
  std::vector<json> rows;
  if (!report.is_object() || !report["registry"].is_array()) return rows;
  for (const json& row : report["registry"]) {
    if (row["value"] == name) rows.push_back(row);
  }
  return rows;
}

// A value's type and bytes as the registry holds them; nullopt when it does not exist.
std::optional<std::pair<DWORD, std::string>> RawValue(HKEY root, const std::wstring& path, REGSAM view,
                                                      const std::wstring& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return std::nullopt;
  DWORD type = 0;
  DWORD size = 0;
  std::optional<std::pair<DWORD, std::string>> value;
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    std::string bytes(size, '\0');
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size) ==
        ERROR_SUCCESS) {
      bytes.resize(size);
      value = std::make_pair(type, bytes);
    }
  }
  RegCloseKey(key);
  return value;
}

std::string Dump(const json& report) { return report.is_discarded() ? "(not JSON)" : report.dump(1); }

class ConsoleProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CreateDirectoryW(L"C:\\ox-tests", nullptr);
    CreateDirectoryW(kJsonFolder, nullptr);
  }
  void SetUp() override {
    temp_ = FreshFolder(L"cli");
    // A run marker turns the debug log on: a failing run then says where it stopped.
    HANDLE marker = CreateFileW((temp_ + L"\\OX_Mtx").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    MakeFolders(QuarantineFolder());
  }
  CliResult Run(const std::wstring& arguments, bool not_admin = false, const wchar_t* file = nullptr) {
    return RunCli(file != nullptr ? file : kCliFile, arguments, temp_, not_admin);
  }
  std::wstring temp_;
};

TEST_F(ConsoleProgram, HelpVersionAndRefusedStarts) {
  CliResult help = Run(L"--help");
  EXPECT_EQ(help.exit_code, 0u) << help.output;
  EXPECT_NE(help.output.find("delete [--only ID,...|--except ID,...]"), std::string::npos) << help.output;
  EXPECT_NE(help.output.find("3  the run could not start"), std::string::npos) << help.output;
  CliResult version = Run(L"--version");
  EXPECT_EQ(version.exit_code, 0u);
  EXPECT_NE(version.output.find("Ostrivex 8.5.1"), std::string::npos) << "[" << version.output << "]";

  struct Case {
    const wchar_t* arguments;
    bool not_admin;
    const char* says;
  };
  const Case cases[] = {
      {L"", false, "no command given"},
      {L"scan --frobnicate", false, "unknown argument: --frobnicate"},
      {L"scan --only r1", false, "--only and --except go with delete only"},
      {L"undo OX_Run_19990101-000000", false, "no delete run OX_Run_19990101-000000"},
      {L"scan -nodriver", true, "run as administrator"},
      {L"delete", true, "run as administrator"},
  };
  for (const Case& c : cases) {
    CliResult result = Run(c.arguments, c.not_admin, kCliTestHooksFile);
    EXPECT_EQ(result.exit_code, 3u) << to_utf8(c.arguments) << "\n" << result.output;
    EXPECT_NE(result.output.find(c.says), std::string::npos) << to_utf8(c.arguments) << "\n" << result.output;
  }

  // The window program's mutex, held here, is a second instance.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, L"Ostrivex");
  ASSERT_NE(mutex, nullptr);
  CliResult second = Run(L"scan -nodriver");
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  EXPECT_EQ(second.exit_code, 3u) << second.output;
  EXPECT_NE(second.output.find("Ostrivex is already running"), std::string::npos) << second.output;

  // A delete with no scan kept has nothing to act on.
  DeleteFileW((QuarantineFolder() + L"\\LastScan.json").c_str());
  CliResult no_scan = Run(L"delete -nodriver");
  EXPECT_EQ(no_scan.exit_code, 3u) << no_scan.output;
  EXPECT_NE(no_scan.output.find("run scan first"), std::string::npos) << no_scan.output;
}

TEST_F(ConsoleProgram, ScanOfTheCleanPrefixFindsNothing) {
  const std::wstring path = std::wstring(kJsonFolder) + L"\\clean-scan.json";
  CliResult scan = Run(L"scan -nodriver --json \"" + path + L"\"");
  EXPECT_EQ(scan.exit_code, 0u) << scan.output;
  EXPECT_NE(scan.output.find("%] Searching for RUN"), std::string::npos) << "progress on the error stream\n"
                                                                         << scan.output;
  const json report = ReadJson(path);
  ASSERT_TRUE(report.is_object()) << "the JSON report is written";
  EXPECT_EQ(report["run"]["mode"], "scan");
  EXPECT_EQ(report["run"]["switches"]["nodriver"], true);
  EXPECT_EQ(report["run"]["switches"]["nokill"], false);
  for (const char* list : {"processes", "windows", "registry", "files", "hooks", "families"}) {
    EXPECT_TRUE(report[list].is_array() && report[list].empty()) << list << "\n" << Dump(report[list]);
  }
  EXPECT_FALSE(NewestReport(L"S").empty()) << "the text report is written on the desktop as usual";
}

class SeededConsoleProgram : public ConsoleProgram {
 protected:
  void SetUp() override {
    ConsoleProgram::SetUp();
    wchar_t appdata[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appdata);
    // A folder deep enough that the dropper's path is long (still below MAX_PATH for the shell).
    drop_ = std::wstring(appdata) + L"\\OxCli \u00c4\u00f6 \u4e2d";
    MakeFolders(drop_);
    dropper_ = drop_ + L"\\\u00fcpd\u00e4ter 'x' \u4e2d\u6587.exe";
    const std::string eicar = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
    ASSERT_TRUE(WriteFileBytes(dropper_, eicar));
    long_name_ = L"OxCli long ";
    while (long_name_.size() < 2000) long_name_ += L"\u00e9-\"-\\-";
    names_ = {L"OxCli \"quoted\" name", L"OxCli \u00dcpd\u00e4ter \u4e2d\u6587 \U0001F600", long_name_,
              L"OxCli half " + std::wstring(1, static_cast<wchar_t>(0xD83D)) + L" pair"};
    // A .reg file cannot carry a line break in a value name: without a backup the value stays.
    unbackable_ = L"OxCli \"line\"\r\nbreak\ttab\x01";
    Unseed();
    const std::wstring users_run = std::wstring(L".Default\\") + kRun;
    std::vector<std::wstring> seeded = names_;
    seeded.push_back(unbackable_);
    for (const std::wstring& name : seeded) {
      ASSERT_TRUE(WriteRegistryText(HKEY_USERS, users_run, KEY_WOW64_64KEY, name, L"\"" + dropper_ + L"\" /silent \"q\""));
    }
    ASSERT_TRUE(WriteRegistryText(HKEY_LOCAL_MACHINE, kRun, KEY_WOW64_64KEY, L"12345", L"C:\\ox-tests\\cli\\12345.exe"));
    ASSERT_TRUE(WriteRegistryText(HKEY_CURRENT_USER, kRun, 0, L"Security Tool", L"C:\\ox-tests\\cli\\sectool.exe /start"));
    // A digit-named program in the user's startup folder: Delete removes it after its copy.
    wchar_t startup[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_STARTUP, nullptr, SHGFP_TYPE_CURRENT, startup);
    MakeFolders(startup);
    digits_program_ = std::wstring(startup) + L"\\67890.exe";
    ASSERT_TRUE(WriteFileBytes(digits_program_, std::string("MZ digits program \x01\x02\xff", 22)));
  }
  void TearDown() override { Unseed(); }
  void Unseed() {
    const std::wstring users_run = std::wstring(L".Default\\") + kRun;
    for (const std::wstring& name : names_) DeleteRegistryValue(HKEY_USERS, users_run, KEY_WOW64_64KEY, name);
    DeleteRegistryValue(HKEY_USERS, users_run, KEY_WOW64_64KEY, unbackable_);
    DeleteRegistryValue(HKEY_LOCAL_MACHINE, kRun, KEY_WOW64_64KEY, L"12345");
    DeleteRegistryValue(HKEY_CURRENT_USER, kRun, 0, L"Security Tool");
    if (!digits_program_.empty()) DeleteFileW(digits_program_.c_str());
  }
  std::wstring digits_program_;

  std::wstring drop_;
  std::wstring dropper_;
  std::wstring long_name_;
  std::vector<std::wstring> names_;  // removable
  std::wstring unbackable_;
};

TEST_F(SeededConsoleProgram, ScanListsTheHostileFindingsAndDeleteExceptKeepsOne) {
  const std::wstring users_run_key = std::wstring(L".Default\\") + kRun;
  std::vector<std::optional<std::pair<DWORD, std::string>>> before;
  for (const std::wstring& name : names_) before.push_back(RawValue(HKEY_USERS, users_run_key, KEY_WOW64_64KEY, name));
  const auto tool_before = RawValue(HKEY_CURRENT_USER, kRun, 0, L"Security Tool");
  const std::string digits_bytes = ReadFileBytes(digits_program_);
  const std::wstring scan_path = std::wstring(kJsonFolder) + L"\\seeded-scan.json";
  CliResult scan = Run(L"scan -nodriver --json \"" + scan_path + L"\"");
  EXPECT_EQ(scan.exit_code, 1u) << scan.output;
  const json report = ReadJson(scan_path);
  ASSERT_TRUE(report.is_object()) << "the JSON report is written";
  ASSERT_EQ(RowsNamed(report, "12345").size(), 1u) << Dump(report["registry"]);
  EXPECT_EQ(RowsNamed(report, "Security Tool").size(), 2u) << "through HKCU and its HKEY_USERS twin";
  for (const std::wstring& name : names_) {
    // The name comes back as the UTF-8 of what was seeded (an unpaired surrogate as U+FFFD).
    std::vector<json> rows = RowsNamed(report, to_utf8(name));
    ASSERT_EQ(rows.size(), 1u) << to_utf8(name).substr(0, 80) << "\n" << Dump(report["registry"]);
    EXPECT_EQ(rows[0]["status"], "FOUND");
    EXPECT_EQ(rows[0]["root"], "HKUS");
    EXPECT_EQ(rows[0]["user"], ".Default");
    EXPECT_EQ(rows[0]["data"], to_utf8(L"\"" + dropper_ + L"\" /silent \"q\""));
  }
  ASSERT_EQ(RowsNamed(report, to_utf8(unbackable_)).size(), 1u) << Dump(report["registry"]);
  bool copied = false;
  for (const json& file : report["files"]) {
    if (file["path"] == to_utf8(dropper_) && file["quarantine_copy"].is_string()) {
      copied = FileExists(from_utf8(file["quarantine_copy"].get<std::string>().c_str(),
                                    file["quarantine_copy"].get<std::string>().size()));
    }
  }
  EXPECT_TRUE(copied) << "the dropper is listed with its quarantine copy\n" << Dump(report["files"]);
  EXPECT_TRUE(RegistryValueExists(HKEY_LOCAL_MACHINE, kRun, KEY_WOW64_64KEY, L"12345")) << "a scan removes nothing";
  EXPECT_TRUE(FileExists(QuarantineFolder() + L"\\LastScan.json")) << "the findings are kept for delete";

  // An id of no finding refuses the delete before anything is done.
  CliResult unknown = Run(L"delete -nodriver --except r0000000000000000");
  EXPECT_EQ(unknown.exit_code, 3u) << unknown.output;
  EXPECT_TRUE(RegistryValueExists(HKEY_LOCAL_MACHINE, kRun, KEY_WOW64_64KEY, L"12345"));

  const std::string kept_id = RowsNamed(report, "12345")[0]["id"];
  const std::wstring delete_path = std::wstring(kJsonFolder) + L"\\seeded-delete.json";
  CliResult removal = Run(L"delete -nodriver --except " + from_utf8(kept_id.c_str(), kept_id.size()) + L" --json \"" +
                          delete_path + L"\"");
  EXPECT_EQ(removal.exit_code, 2u) << "the value without backup is a failed removal\n" << removal.output;
  EXPECT_TRUE(RegistryValueExists(HKEY_LOCAL_MACHINE, kRun, KEY_WOW64_64KEY, L"12345")) << "the excepted entry stays";
  EXPECT_FALSE(RegistryValueExists(HKEY_CURRENT_USER, kRun, 0, L"Security Tool"));
  const std::wstring users_run = std::wstring(L".Default\\") + kRun;
  for (const std::wstring& name : names_) {
    EXPECT_FALSE(RegistryValueExists(HKEY_USERS, users_run, KEY_WOW64_64KEY, name)) << to_utf8(name).substr(0, 80);
  }
  const json deleted = ReadJson(delete_path);
  ASSERT_TRUE(deleted.is_object());
  EXPECT_EQ(deleted["run"]["mode"], "delete");
  ASSERT_EQ(RowsNamed(deleted, "12345").size(), 1u) << Dump(deleted["registry"]);
  EXPECT_EQ(RowsNamed(deleted, "12345")[0]["status"], "NOT SELECTED");
  EXPECT_EQ(RowsNamed(deleted, "12345")[0]["id"], kept_id) << "the id is the same in the delete run";
  for (const std::wstring& name : names_) {
    std::vector<json> rows = RowsNamed(deleted, to_utf8(name));
    ASSERT_EQ(rows.size(), 1u) << to_utf8(name).substr(0, 80);
    EXPECT_EQ(rows[0]["status"], "DELETED") << to_utf8(name).substr(0, 80);
  }
  std::vector<json> refused = RowsNamed(deleted, to_utf8(unbackable_));
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0]["status"].get<std::string>().rfind("ERROR [", 0), 0u) << Dump(refused[0]);
  EXPECT_TRUE(RegistryValueExists(HKEY_USERS, users_run, KEY_WOW64_64KEY, unbackable_)) << "nothing changes without a backup";
  EXPECT_FALSE(NewestReport(L"D").empty()) << "the Delete writes its text report";
  EXPECT_FALSE(FileExists(QuarantineFolder() + L"\\LastScan.json")) << "a second delete waits for a new scan";
  CliResult again = Run(L"delete -nodriver");
  EXPECT_EQ(again.exit_code, 3u) << again.output;
  for (const std::wstring& name : names_) {
    std::vector<json> rows = RowsNamed(deleted, to_utf8(name));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0]["backup_file"].is_string()) << "each removal names its backup\n" << Dump(rows[0]);
  }

  // undo puts back, from the run's own backups, every value and the program as they were.
  EXPECT_FALSE(FileExists(digits_program_)) << "the program went to the quarantine";
  CliResult undo = Run(L"undo");
  EXPECT_EQ(undo.exit_code, 1u) << undo.output;
  EXPECT_NE(undo.output.find("  restored  "), std::string::npos) << undo.output;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    EXPECT_EQ(RawValue(HKEY_USERS, users_run_key, KEY_WOW64_64KEY, names_[i]), before[i]) << to_utf8(names_[i]).substr(0, 80);
  }
  EXPECT_EQ(RawValue(HKEY_CURRENT_USER, kRun, 0, L"Security Tool"), tool_before);
  EXPECT_TRUE(ReadFileBytes(digits_program_) == digits_bytes) << "the program is back byte for byte";
  EXPECT_TRUE(RegistryValueExists(HKEY_LOCAL_MACHINE, kRun, KEY_WOW64_64KEY, L"12345")) << "never touched";

  // A second undo finds the program there again and leaves it (a value that already holds its backup
  // counts as put back); --force puts the copy back over it, keeping what was there first.
  ASSERT_TRUE(WriteFileBytes(digits_program_, "came back changed"));
  CliResult twice = Run(L"undo");
  EXPECT_EQ(twice.exit_code, 2u) << twice.output;
  EXPECT_NE(twice.output.find("  left      "), std::string::npos) << twice.output;
  EXPECT_EQ(ReadFileBytes(digits_program_), "came back changed") << "an existing file is never overwritten unasked";
  CliResult forced = Run(L"undo --force");
  EXPECT_EQ(forced.exit_code, 1u) << forced.output;
  EXPECT_TRUE(ReadFileBytes(digits_program_) == digits_bytes);
  EXPECT_NE(forced.output.find("is kept in"), std::string::npos) << forced.output;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    EXPECT_EQ(RawValue(HKEY_USERS, users_run_key, KEY_WOW64_64KEY, names_[i]), before[i]) << to_utf8(names_[i]).substr(0, 80);
  }
}

}  // namespace
