// The real program against every threat family of its database: the artefacts that each family's
// rows describe (files under black-listed names and shapes in the folders the rows allow, programs
// in black-listed folders, Run values and services under black-listed names, windows with
// black-listed titles) are seeded in one prefix, and one pre-scan and one Scan must name every
// artefact and every family in the Scan's report. A family that no row lets the test seed fails,
// unless the table of known gaps below names it with the reason (a bootkit, which only the
// boot-sector check finds, for example).
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <cwchar>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tests/app/known_bad_corpus.h"
#include "tests/support/app_session_win.h"

extern const unsigned char kProcTestHelper[];
extern const unsigned kProcTestHelper_size;

namespace {

const wchar_t* kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* kBrowserHelpers = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects";
const wchar_t* kCorpusRoot = L"C:\\ox-corpus";

// The database's folder macros as the program expands them; no folder means "anywhere".
std::wstring ExpandFolder(std::wstring folder) {
  if (folder.empty()) return std::wstring(kCorpusRoot) + L"\\anywhere";
  const std::pair<const wchar_t*, int> kMacros[] = {
      {L"@@LOCALAPPDATA@@", CSIDL_LOCAL_APPDATA}, {L"@@APPDATA@@", CSIDL_APPDATA}, {L"@@SYS32@@", CSIDL_SYSTEM},
      {L"@@SYSWOW64@@", CSIDL_SYSTEMX86},         {L"@@WIN@@", CSIDL_WINDOWS},
  };
  for (const auto& [macro, csidl] : kMacros) {
    std::size_t at = folder.find(macro);
    if (at != std::wstring::npos) folder.replace(at, std::wcslen(macro), ShellFolder(csidl));
  }
  std::size_t at = folder.find(L"@@SYSDRV@@");
  if (at != std::wstring::npos) folder.replace(at, 10, L"C:");
  return folder;
}

bool EndsWith(const std::wstring& text, const wchar_t* tail) {
  std::size_t length = std::wcslen(tail);
  return text.size() >= length && _wcsicmp(text.c_str() + text.size() - length, tail) == 0;
}

std::wstring Lower(std::wstring text) {
  CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

const char* KindName(KnownBadKind kind) {
  switch (kind) {
    case KnownBadKind::kFile: return "file";
    case KnownBadKind::kFolder: return "folder";
    case KnownBadKind::kProcess: return "process";
    case KnownBadKind::kNamePattern: return "name pattern";
    case KnownBadKind::kParticular: return "particular file";
    case KnownBadKind::kRunValue: return "Run value";
    case KnownBadKind::kService: return "service";
    case KnownBadKind::kWindow: return "window";
    case KnownBadKind::kClassId: return "class id";
  }
  return "?";
}

struct Seeded {
  const KnownBadArtefact* artefact;
  std::wstring evidence;  // what a report line must name besides the family: the file's path, or the name
};

std::wstring DisplayOf(const wchar_t* family) {
  for (unsigned i = 0; i < kKnownBadFamilyCount; ++i) {
    if (std::wstring(kKnownBadFamilies[i].name) == family) return kKnownBadFamilies[i].display;
  }
  return L"";
}

// How many lines hold every one of the texts.
int LinesWithAll(const std::vector<std::wstring>& lines, const std::vector<std::wstring>& texts) {
  int count = 0;
  for (const std::wstring& line : lines) {
    bool all = true;
    for (const std::wstring& text : texts) all = all && line.find(text) != std::wstring::npos;
    count += all ? 1 : 0;
  }
  return count;
}

class KnownBadCorpus : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = FreshFolder(L"known-bad");
    std::wstring quarantine = DesktopFolder() + L"\\OX_Quarantine";
    CreateDirectoryW(quarantine.c_str(), nullptr);
    HANDLE eula = CreateFileW((quarantine + L"\\Eula.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(eula, INVALID_HANDLE_VALUE);
    CloseHandle(eula);
  }
  void TearDown() override {
    StopApp(app_);
    for (PROCESS_INFORMATION& info : stand_ins_) {
      TerminateProcess(info.hProcess, 0);
      WaitForSingleObject(info.hProcess, 5000);
      CloseHandle(info.hProcess);
      CloseHandle(info.hThread);
    }
    seeded_.Undo();
  }

  // Writes one artefact; the text the report must then hold.
  std::wstring Seed(const KnownBadArtefact& artefact, int index, std::wstring& titles) {
    const std::wstring name = artefact.name;
    const std::wstring tag = L"OxCorpus " + std::to_wstring(index);
    switch (artefact.kind) {
      case KnownBadKind::kRunValue:
        EXPECT_TRUE(WriteRunValue(name, std::wstring(kCorpusRoot) + L"\\run\\corpus.exe"));
        return name;
      case KnownBadKind::kService: {
        std::wstring image = std::wstring(kCorpusRoot) + L"\\services\\" + std::to_wstring(index) + L".exe";
        seeded_.CreateFolders(std::wstring(kCorpusRoot) + L"\\services");
        EXPECT_TRUE(WriteStandIn(image));
        EXPECT_TRUE(
            seeded_.InstallService(name, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, L"\"" + image + L"\""));
        return name;
      }
      case KnownBadKind::kWindow:
        titles += L" \"" + name + L"\"";
        return name;
      case KnownBadKind::kClassId:
        EXPECT_TRUE(seeded_.CreateKey(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, std::wstring(kBrowserHelpers) + L"\\" + name));
        return name;
      default:
        break;
    }
    // A file: written where the row allows it, and started by what would start it on a machine (a
    // Run value, rundll32 for a module, a driver service for a driver), except the files that the
    // particular-files check looks for by itself.
    std::wstring folder = ExpandFolder(artefact.folder);
    seeded_.CreateFolders(folder);
    std::wstring path = folder + L"\\" + name;
    EXPECT_TRUE(WriteStandIn(path)) << to_utf8(path);
    if (artefact.kind == KnownBadKind::kParticular) return path;
    if (artefact.kind == KnownBadKind::kProcess) {
      StartStandIn(path, L"sleep 600000");
      return path;
    }
    if (EndsWith(name, L".sys")) {
      EXPECT_TRUE(seeded_.InstallService(L"OxCorpus" + std::to_wstring(index), SERVICE_KERNEL_DRIVER,
                                         SERVICE_DEMAND_START, path));
    } else if (EndsWith(name, L".dll")) {
      EXPECT_TRUE(WriteRunValue(tag, L"rundll32.exe \"" + path + L"\",Start"));
    } else {
      EXPECT_TRUE(WriteRunValue(tag, L"\"" + path + L"\""));
    }
    return path;
  }

  void StartStandIn(const std::wstring& path, const std::wstring& arguments) {
    std::wstring command = L"\"" + path + L"\" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    EXPECT_TRUE(CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &info))
        << to_utf8(path);
    if (info.hProcess != nullptr) stand_ins_.push_back(info);
  }

  std::wstring temp_;
  RunningApp app_;
  std::vector<PROCESS_INFORMATION> stand_ins_;
  SeededState seeded_;

  bool WriteStandIn(const std::wstring& path) {
    return seeded_.WriteFile(path, kProcTestHelper, kProcTestHelper_size);
  }
  bool WriteRunValue(const std::wstring& name, const std::wstring& command) {
    return seeded_.SetValue(HKEY_CURRENT_USER, 0, kRun, name, REG_SZ, command);
  }
};

// What the program cannot name yet, each with the reason. The test fails on anything missing that is
// not here, and on anything here that is found after all, so the table shrinks as scanners land.
struct NotYetFound {
  const char* key;  // "<family> <kind> <file name or evidence>" or "<family> family"
  const char* why;
};
const NotYetFound kNotYetFound[] = {
    // Driver files are judged through the loaded-driver list (empty under Wine) and the kernel
    // scanners; the service check judges service names only.
    {"Rootkit.TDL file TDSSCorpus.sys", "driver files: loaded-driver list and kernel scanners"},
    {"Rootkit.TDL file 4DW4R3Corpus.sys", "driver files: loaded-driver list and kernel scanners"},
    {"Rootkit.TDL file gaopdxCorpus.sys", "driver files: loaded-driver list and kernel scanners"},
    {"Rootkit.Rustock file lzx32.sys", "driver files: loaded-driver list and kernel scanners"},
    {"Rootkit.Rustock file glaide32.sys", "driver files: loaded-driver list and kernel scanners"},
    {"Rootkit.Rustock family", "its only rows are driver files"},
    // The system folder's white list is asked before the file black list.
    {"Adware.Vundo file awtst.dll", "system32 white list first"},
    {"Adware.BProtector file protector.dll", "system32 white list first"},
    // Families with no row to seed: the file-association scanner and the boot-sector check find
    // them by rules of their own (their tests seed associations and disk images); this corpus
    // seeds what the signature rows describe, files and registry values, never a disk.
    {"Hijack.FileAssociation family", "file-association scanner"},
    {"Bootkit.MBR family", "boot-sector check"},
    {"Rootkit.Cidox family", "boot-sector check: a bootkit without a file or registry row"},
    {"Rootkit.Pihar family", "boot-sector check: a bootkit without a file or registry row"},
};

TEST_F(KnownBadCorpus, EveryFamilyIsNamedInTheScanReport) {
  ASSERT_GT(kKnownBadArtefactCount, 0u);
  std::vector<Seeded> seeded;
  std::wstring titles;
  for (unsigned i = 0; i < kKnownBadArtefactCount; ++i) {
    seeded.push_back({&kKnownBadArtefacts[i], Seed(kKnownBadArtefacts[i], static_cast<int>(i), titles)});
  }
  // Every black-listed title in one stand-in process: one process start for the whole table.
  if (!titles.empty()) {
    seeded_.CreateFolders(std::wstring(kCorpusRoot) + L"\\windows");
    std::wstring path = std::wstring(kCorpusRoot) + L"\\windows\\corpusui.exe";
    ASSERT_TRUE(WriteStandIn(path));
    StartStandIn(path, L"window" + titles);
    ASSERT_TRUE(WaitUntil(
        [&] {
          for (const Seeded& s : seeded) {
            if (s.artefact->kind == KnownBadKind::kWindow && FindWindowW(nullptr, s.evidence.c_str()) == nullptr) {
              return false;
            }
          }
          return true;
        },
        20000))
        << "the stand-in shows every title";
  }

  std::string why;
  HWND window = StartAfterPreScan(app_, L"-NODRIVER", temp_, why);
  ASSERT_NE(window, nullptr) << why;
  ASSERT_TRUE(RunMode(app_, window, kScanButtonId, why)) << why;
  std::wstring report = NewestReport(L"S");
  ASSERT_FALSE(report.empty()) << "the Scan writes its report on the desktop";
  std::vector<std::wstring> lines = ReadUtf8Lines(report);
  std::vector<std::wstring> lowered;
  std::wstring text;
  for (const std::wstring& line : lines) {
    lowered.push_back(Lower(line));
    text += lowered.back() + L"\n";
  }
  std::cout << "----- " << to_utf8(report) << "\n";
  for (const std::wstring& line : lines) std::cout << to_utf8(line) << "\n";
  std::cout << "-----" << std::endl;

  // Each artefact has a line of its own that names its family: a file by its path, a value or a
  // service by its name. A window line names only the family and the stand-in, so each family's
  // windows need as many lines.
  std::map<std::wstring, int> artefacts_per_family;
  std::map<std::wstring, int> windows_per_family;
  std::map<std::string, std::string> missing;  // key -> what was looked for
  for (const Seeded& s : seeded) {
    ++artefacts_per_family[s.artefact->family];
    const std::wstring family = Lower(L"[" + DisplayOf(s.artefact->family) + L"]");
    if (s.artefact->kind == KnownBadKind::kWindow) {
      ++windows_per_family[s.artefact->family];
      continue;
    }
    std::wstring named = Lower(s.evidence);
    if (s.artefact->kind == KnownBadKind::kRunValue) named = L" : " + named + L" (";
    if (s.artefact->kind == KnownBadKind::kService) named = L"[service] " + named + L" --";
    if (s.artefact->kind == KnownBadKind::kProcess) {
      // The line names the folder's own family; this family is the one the report adds for it.
      EXPECT_GT(LinesWithAll(lowered, {named, L"-> killed"}), 0) << "the pre-scan kills " << to_utf8(s.evidence);
      continue;
    }
    if (LinesWithAll(lowered, {family, named}) == 0) {
      missing[to_utf8(s.artefact->family) + " " + KindName(s.artefact->kind) + " " + to_utf8(file_name_of(s.evidence))] =
          "no report line names " + to_utf8(s.evidence) + " under " + to_utf8(family);
    }
  }
  for (const auto& [family, count] : windows_per_family) {
    const std::wstring display = Lower(L"[" + DisplayOf(family.c_str()) + L"]");
    EXPECT_GE(LinesWithAll(lowered, {display, L"corpusui.exe"}), count)
        << to_utf8(family) << ": a process line per black-listed window title";
  }
  for (unsigned i = 0; i < kKnownBadFamilyCount; ++i) {
    const KnownBadFamily& family = kKnownBadFamilies[i];
    const std::wstring display = family.display;
    if (artefacts_per_family[family.name] == 0) {
      missing[to_utf8(family.name) + " family"] = "no row describes an artefact the test can seed";
      continue;
    }
    if (text.find(Lower(display)) == std::wstring::npos) {
      missing[to_utf8(family.name) + " family"] = "not named in the report as " + to_utf8(display);
    }
  }

  // The particular files are in the report's section of their own, and in the Files tab as rows
  // "FILE | FOUND | name | path".
  // The section runs from its heading to the next heading (both start with the same mark).
  auto section = std::find_if(lines.begin(), lines.end(), [](const std::wstring& line) {
    return line.find(L"Particular Files / Folders:") != std::wstring::npos;
  });
  auto section_end = section;
  if (section != lines.end()) {
    section_end = std::find_if(section + 1, lines.end(), [&](const std::wstring& line) {
      return !line.empty() && line[0] == (*section)[0];
    });
  }
  std::vector<std::vector<std::wstring>> file_rows;
  HWND tab = FindWindowExW(window, nullptr, WC_TABCONTROLW, nullptr);
  for (HWND list = FindWindowExW(tab, nullptr, WC_LISTVIEWW, nullptr); list != nullptr;
       list = FindWindowExW(tab, list, WC_LISTVIEWW, nullptr)) {
    RemoteList remote(app_.process.hProcess, list);
    if (SendMessageW(ListView_GetHeader(list), HDM_GETITEMCOUNT, 0, 0) != 4 || !remote.ok()) continue;
    for (const std::vector<std::wstring>& row : remote.Cells(4)) file_rows.push_back(row);
  }
  for (const Seeded& s : seeded) {
    if (s.artefact->kind != KnownBadKind::kParticular) continue;
    const std::wstring named = Lower(s.evidence);
    const bool in_section = section != lines.end() &&
                            std::any_of(section, section_end, [&](const std::wstring& line) {
                              return Lower(line).find(named) != std::wstring::npos;
                            });
    EXPECT_TRUE(in_section) << to_utf8(s.evidence) << ": in the report's particular-file section";
    const bool in_tab = std::any_of(file_rows.begin(), file_rows.end(), [&](const std::vector<std::wstring>& row) {
      return row[0] == L"FILE" && row[1] == L"FOUND" && Lower(row[3]) == named;
    });
    EXPECT_TRUE(in_tab) << to_utf8(s.evidence) << ": a row of the Files tab";
  }

  std::set<std::string> expected_gaps;
  for (const NotYetFound& gap : kNotYetFound) expected_gaps.insert(gap.key);
  for (const auto& [key, what] : missing) {
    EXPECT_TRUE(expected_gaps.count(key) != 0) << key << ": " << what;
  }
  for (const NotYetFound& gap : kNotYetFound) {
    EXPECT_TRUE(missing.count(gap.key) != 0) << gap.key << " (" << gap.why
                                              << ") is found now: take it out of the table";
  }
}

}  // namespace
