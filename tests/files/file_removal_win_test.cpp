// File removal, quarantine copies and their log, and the file probes, on real files of the prefix.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app_context_win.h"
#include "app/workers_win.h"
#include "db/signature_db.h"
#include "detect/scan_context_win.h"
#include "files/file_probes_win.h"
#include "files/file_removal_win.h"
#include "files/quarantine.h"
#include "files/quarantine_win.h"
#include "platform/privileges_win.h"
#include "platform/text.h"
#include "platform/text_file_win.h"
#include "report/scan_objects.h"

namespace {

// The `i >> 8` term keeps the pattern from repeating every 256 bytes: with seed 3, byte 0 is 3 and
// byte 256 is 4. Bytes taken from the wrong place in a file therefore show up in a comparison, and
// different seeds give different contents.
std::vector<std::uint8_t> Sample(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + seed + (i >> 8));
  return bytes;
}

// It returns void because `ASSERT_NE` needs that. A failed assertion leaves this helper but not
// the test that called it, so the caller runs on with the failure recorded. An existing file is
// replaced, which lets the tests damage a copy and write it anew.
void WriteBytes(const std::wstring& path, const std::vector<std::uint8_t>& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD written = 0;
  if (!bytes.empty()) WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

// Full sharing lets it read a file another handle holds open, as long as that holder shares
// reading. A file that can't be opened gives the same empty result as an empty one, so tests that
// care compare with non-empty bytes or check the size.
std::vector<std::uint8_t> ReadBytes(const std::wstring& path) {
  std::vector<std::uint8_t> bytes;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  std::uint8_t buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) bytes.insert(bytes.end(), buffer, buffer + read);
  CloseHandle(file);
  return bytes;
}

// Takes its argument by value, so the caller's bytes stay as they were. Scrambling is its own
// inverse: the same call turns plain bytes into the held form and back.
std::vector<std::uint8_t> Descrambled(std::vector<std::uint8_t> bytes) {
  ScrambleBytes(bytes.data(), bytes.size(), 0);
  return bytes;
}

// True for folders as well as files. Any failure to read the attributes counts as absent, not just
// a missing path.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Through the extended form, so that device-named and long-pathed leftovers of a failed test go too.
void RemoveTree(const std::wstring& given) {
  // The recursion passes paths that already carry the prefix, and adding it twice would make them
  // invalid. `rfind` with position 0 is a plain "starts with" test.
  const std::wstring folder = given.rfind(L"\\\\?\\", 0) == 0 ? given : L"\\\\?\\" + given;
  WIN32_FIND_DATAW found = {};
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring path = folder + L"\\" + name;
      // Windows refuses to delete a read-only file or folder, and several tests set that
      // attribute, so it is cleared before either kind of removal.
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(search, &found));
    // The search handle has to be closed before the folder is removed, because an open search
    // keeps the folder in use.
    FindClose(search);
  }
  // This works only on an empty folder, hence the depth-first order above. Results are not
  // checked: a missing folder is fine, and something still held open simply stays.
  RemoveDirectoryW(folder.c_str());
}

// Names in the order the platform lists the folder.
std::vector<std::wstring> Listing(const std::wstring& folder) {
  // A folder that can't be listed gives an empty list, the same as a folder with nothing in it.
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found = {};
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

// Gives each test a new root with a quarantine folder and a work folder side by side, and removes
// the whole tree afterwards. Tests stage files with `Make`, run the removal code on the records
// and then read the quarantine folder and its log back from disk.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps parallel runs apart and the counter keeps the tests of one run apart.
    // Process ids are reused, so a leftover folder of the same name is cleared before the new one
    // is created.
    root_ = std::wstring(temp) + L"ox_files_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
            std::to_wstring(counter_++);
    RemoveTree(root_);
    ASSERT_TRUE(CreateDirectoryW(root_.c_str(), nullptr));
    quarantine_ = root_ + L"\\OX_Quarantine";
    work_ = root_ + L"\\work";
    ASSERT_TRUE(CreateDirectoryW(quarantine_.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(work_.c_str(), nullptr));
  }
  void TearDown() override { RemoveTree(root_); }

  // A log that doesn't exist yet reads as an empty string, so a search for a line then fails with
  // npos instead of stopping the test.
  std::wstring Log() {
    std::vector<std::uint8_t> bytes = ReadBytes(quarantine_ + L"\\QuarantineReport.txt");
    return from_utf8(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  // Fills in just the name and the path; the other fields keep their defaults, so whatever a test
  // finds in them was set by the code under test. A folder passed in must already exist.
  FileRecord Make(const std::wstring& name, const std::vector<std::uint8_t>& bytes, const std::wstring& folder = L"") {
    FileRecord record;
    record.name = name;
    record.path = (folder.empty() ? work_ : folder) + L"\\" + name;
    WriteBytes(record.path, bytes);
    return record;
  }

  // A scan context that reads the app context's folders and log, its quarantine folder this test's.
  ScanContext QuarantineScan(AppContext& context) const {
    // The scan holds pointers into the caller's context, so the context must outlive it. A later
    // change of the context's quarantine folder is seen through the scan too, which one test
    // relies on.
    context.system.quarantine_folder = quarantine_;
    ScanContext scan;
    scan.system = &context.system;
    scan.log = &context.log;
    return scan;
  }

  // Static because googletest builds a new fixture object for each test; an ordinary member would
  // start at 0 again and give every test the same folder.
  static inline int counter_ = 0;
  std::wstring root_;
  std::wstring quarantine_;
  std::wstring work_;
};

TEST_F(Files, QuarantineCopiesHoldTheScrambledBytesAndDescrambleBack) {
  // An empty file, one byte to either side of 4096, and two exact multiples: these are the lengths
  // at which code that works through a file in blocks tends to lose or repeat bytes.
  for (std::size_t size : {0u, 4095u, 4096u, 4097u, 8192u}) {
    SCOPED_TRACE(size);
    std::wstring name = L"s" + std::to_wstring(size) + L".bin";
    std::vector<std::uint8_t> plain = Sample(size, 3);
    FileRecord record = Make(name, plain);
    QuarantineCopy copy = CopyToQuarantine(record.name, record.path, quarantine_);
    ASSERT_TRUE(copy.ok) << copy.error;
    EXPECT_EQ(copy.vir_name, name + L".vir");
    std::wstring vir = quarantine_ + L"\\" + copy.vir_name;
    std::vector<std::uint8_t> held = ReadBytes(vir);
    ASSERT_EQ(held.size(), size);
    EXPECT_EQ(Descrambled(held), plain);
    // An empty file has nothing to scramble, so its copy equals the original and the inequality
    // can't be asked of it.
    if (size > 0) {
      EXPECT_NE(held, plain);
    }
    // Scrambling the copy on disk a second time must restore the plain bytes, and must agree with
    // the in-memory routine that `Descrambled` used just before.
    ASSERT_TRUE(ScrambleFileInPlace(vir));
    EXPECT_EQ(ReadBytes(vir), plain) << "the same routine descrambles a .vir file";
    EXPECT_EQ(ReadBytes(record.path), plain) << "copying leaves the file";
  }
  EXPECT_FALSE(ScrambleFileInPlace(work_ + L"\\missing.bin"));
}

TEST_F(Files, ACopyChecksOutOnlyWithEveryByte) {
  std::vector<std::uint8_t> plain = Sample(70000, 4);
  FileRecord record = Make(L"check.exe", plain);
  std::vector<std::uint8_t> scrambled = plain;
  ScrambleBytes(scrambled.data(), scrambled.size(), 0);
  std::wstring vir = quarantine_ + L"\\check.vir";
  WriteBytes(vir, scrambled);
  EXPECT_EQ(VerifyQuarantineCopy(record.path, vir), 0u);
  // One flipped bit leaves the length right, so only a comparison that reaches this far into the
  // file can notice it.
  std::vector<std::uint8_t> damaged = scrambled;
  damaged[66000] ^= 1;  // in the second block
  WriteBytes(vir, damaged);
  EXPECT_EQ(VerifyQuarantineCopy(record.path, vir), static_cast<std::uint32_t>(ERROR_INVALID_DATA));
  damaged = scrambled;
  // Here every byte that is left matches, so the check has to compare lengths as well and not stop
  // at the end of the shorter file.
  damaged.pop_back();
  WriteBytes(vir, damaged);
  EXPECT_EQ(VerifyQuarantineCopy(record.path, vir), static_cast<std::uint32_t>(ERROR_INVALID_DATA));
  // The copy is expected in scrambled form. A byte-for-byte duplicate of the source is refused,
  // because it would leave the file in plain form in the quarantine.
  WriteBytes(vir, plain);
  EXPECT_EQ(VerifyQuarantineCopy(record.path, vir), static_cast<std::uint32_t>(ERROR_INVALID_DATA)) << "unscrambled";
  // Zero means a good copy. A copy that can't be opened gives the system's own error, which keeps
  // it apart from the invalid-data result of a copy that is there but differs.
  EXPECT_EQ(VerifyQuarantineCopy(record.path, quarantine_ + L"\\none.vir"),
            static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Files, ReadOnlyHiddenSystemFileIsRemovedAfterItsCopy) {
  std::vector<std::uint8_t> plain = Sample(5000, 9);
  FileRecord record = Make(L"hidden.exe", plain);
  // Read-only alone would make a plain delete fail with access denied, so the removal has to deal
  // with the attributes first.
  ASSERT_TRUE(SetFileAttributesW(record.path.c_str(),
                                 FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  DeleteFileEntry(record, quarantine_, L"Rogue.X");
  EXPECT_EQ(record.removal_result, Removed);
  EXPECT_FALSE(Exists(record.path));
  EXPECT_EQ(record.kind_text, L"FILE");
  EXPECT_FALSE(record.is_folder);
  EXPECT_EQ(record.kind_code, 0u);
  EXPECT_EQ(record.reason_tags, std::vector<std::wstring>{L"Rogue.X"});
  EXPECT_EQ(record.status, L"");
  ASSERT_EQ(record.quarantine_name, L"hidden.exe.vir");
  std::wstring vir = quarantine_ + L"\\hidden.exe.vir";
  EXPECT_EQ(Descrambled(ReadBytes(vir)), plain);
  // The copy must not inherit the attributes that would hide it or block its later deletion. If
  // the file were missing, the attribute value would have all bits set and this check would fail
  // too.
  EXPECT_EQ(GetFileAttributesW(vir.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0u);

  // The result mirrors the record's outcome: true for a removed file here, false for a failed one
  // in the next test. The block holds the tag and time, a rule, and then the quarantine name
  // pointing to the original path.
  EXPECT_TRUE(AppendQuarantineReport(record, quarantine_));
  std::wstring log = Log();
  EXPECT_NE(log.find(L"[Rogue.X] Time : "), std::wstring::npos) << log;
  EXPECT_NE(log.find(L"\r\n --------------------------\r\n[hidden.exe.vir] -> " + record.path + L"\r\n"),
            std::wstring::npos)
      << log;
}

TEST_F(Files, AFileWithoutAGoodCopyStaysAndReadsError) {
  std::vector<std::uint8_t> plain = Sample(300, 1);
  // No quarantine folder to copy into.
  FileRecord record = Make(L"keep.exe", plain);
  SetFileAttributesW(record.path.c_str(), FILE_ATTRIBUTE_HIDDEN);
  // Read back instead of assumed, since the file system may keep other bits such as archive beside
  // the hidden one. The later comparison is with exactly this value.
  const DWORD attributes = GetFileAttributesW(record.path.c_str());
  DeleteFileEntry(record, root_ + L"\\no such folder", L"Rogue.X");
  EXPECT_EQ(record.removal_result, RemoveFailed);
  // 0x3 is ERROR_PATH_NOT_FOUND, the reason the copy failed. The status carries the copy's error
  // because deletion is not attempted without a copy.
  EXPECT_EQ(record.status, L"ERROR [0x3]");
  EXPECT_EQ(record.reason_tags, std::vector<std::wstring>{L"Rogue.X"});
  EXPECT_EQ(record.quarantine_name, L"");
  EXPECT_EQ(ReadBytes(record.path), plain);
  EXPECT_EQ(GetFileAttributesW(record.path.c_str()), attributes)
      << "its attributes come back";

  // A file another process holds without any sharing cannot be copied, so it is not deleted.
  FileRecord held = Make(L"held.exe", plain);
  HANDLE handle = CreateFileW(held.path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  DeleteFileEntry(held, quarantine_, L"Rogue.X");
  // Closed before the checks, because `ReadBytes` could not open the file while this handle
  // refuses all sharing.
  CloseHandle(handle);
  EXPECT_EQ(held.removal_result, RemoveFailed);
  // 0x20 is 32, ERROR_SHARING_VIOLATION: opening the source for the copy already fails.
  EXPECT_EQ(held.status, L"ERROR [0x20]");
  EXPECT_EQ(ReadBytes(held.path), plain);
  EXPECT_TRUE(Listing(quarantine_).empty()) << "no partial copy is left behind";

  EXPECT_FALSE(AppendQuarantineReport(held, quarantine_));
  std::wstring log = Log();
  // The failed file is logged under the quarantine name its copy would have had, with ERROR in
  // front, so the log still tells which path was left in place.
  EXPECT_NE(log.find(L"ERROR [held.exe.vir] -> " + held.path + L"\r\n"), std::wstring::npos) << log;
  // The leading line feed matters: without it the search would also find the bracketed name inside
  // the ERROR line. What must be absent is a line that starts with the name, which would claim a
  // copy exists.
  EXPECT_EQ(log.find(L"\n[held.exe.vir]"), std::wstring::npos) << log;

  EXPECT_FALSE(CopyToQuarantine(L"x.exe", work_ + L"\\missing.exe", quarantine_).ok);
  EXPECT_EQ(CopyToQuarantine(L"keep.exe", record.path, L"").error, static_cast<std::uint32_t>(ERROR_PATH_NOT_FOUND));
}

TEST_F(Files, AFileHeldOpenWithoutDeleteSharingIsRemovedAtReboot) {
  const wchar_t* kSessionManager = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key),
            ERROR_SUCCESS);
  // Asks for the size first and then for the data. The value is a list of strings with NULs
  // inside, so it is kept as raw characters and cut to the size the registry reports. One extra
  // element keeps the buffer from being empty.
  auto read_pending = [&](std::vector<wchar_t>& value, bool& present) {
    DWORD size = 0;
    DWORD type = 0;
    present = RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
    value.assign(size / sizeof(wchar_t) + 1, L'\0');
    if (present && size > 0) {
      RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                       &size);
    }
    value.resize(size / sizeof(wchar_t));
  };
  std::vector<wchar_t> before;
  bool was_present = false;
  read_pending(before, was_present);

  std::vector<std::uint8_t> plain = Sample(2000, 5);
  FileRecord record = Make(L"busy.exe", plain);
  // Sharing read but not delete splits the two steps: the quarantine copy can be made, while the
  // deletion is refused and has to be put off until the next start.
  HANDLE handle = CreateFileW(record.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  DeleteFileEntry(record, quarantine_, L"Rogue.X");
  std::vector<wchar_t> after;
  bool present = false;
  // Read while the handle is still open and before the list is put back, since the new entry
  // exists only between those two points.
  read_pending(after, present);
  CloseHandle(handle);

  // Leave the prefix's pending list as it was.
  if (was_present) {
    // This comes before the result checks, because a failed ASSERT leaves the test at once and
    // would otherwise leave the scheduled deletion in the prefix. The bytes go back exactly as
    // read, terminators included.
    RegSetValueExW(key, L"PendingFileRenameOperations", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(before.data()),
                   static_cast<DWORD>(before.size() * sizeof(wchar_t)));
  } else {
    // The value did not exist before, so it is deleted; writing an empty one would not be the
    // former state.
    RegDeleteValueW(key, L"PendingFileRenameOperations");
  }
  RegCloseKey(key);

  EXPECT_EQ(record.removal_result, RemovedAtReboot) << record.status;
  EXPECT_EQ(record.reason_tags, std::vector<std::wstring>{L"Rogue.X"});
  EXPECT_EQ(record.status, L"");
  EXPECT_EQ(Descrambled(ReadBytes(quarantine_ + L"\\busy.exe.vir")), plain);
  ASSERT_TRUE(present);
  std::wstring pending(after.begin(), after.end());
  std::wstring source = L"\\??\\" + record.path;
  // In this list a source is followed by its target, and an empty target means delete. The first
  // NUL ends the source and the second is the empty target. They are built with a count because a
  // literal would end at its first NUL.
  std::size_t at = pending.find(source + std::wstring(1, L'\0') + std::wstring(1, L'\0'));
  EXPECT_NE(at, std::wstring::npos) << "the path followed by an empty target";

  EXPECT_TRUE(AppendQuarantineReport(record, quarantine_));
  // A postponed removal counts as a success for the log but is marked REBOOT, as the file is still
  // there until the restart.
  EXPECT_NE(Log().find(L"REBOOT [busy.exe.vir] -> " + record.path + L"\r\n"), std::wstring::npos);
}

TEST_F(Files, FolderTreeRecordsInListingOrderWithTheRootLast) {
  std::wstring folder = work_ + L"\\F";
  std::wstring sub = folder + L"\\S";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
  std::vector<std::uint8_t> a = Sample(10, 1);
  std::vector<std::uint8_t> b = Sample(20, 2);
  WriteBytes(folder + L"\\a.txt", a);
  WriteBytes(sub + L"\\b.txt", b);
  // Windows won't remove a read-only folder, so the tree removal has to clear the attribute on
  // folders as well as on files.
  SetFileAttributesW(sub.c_str(), FILE_ATTRIBUTE_READONLY);

  struct Expected {
    std::wstring name;
    std::wstring path;
    std::wstring kind;
    std::wstring tag;
  };
  std::vector<Expected> expected;
  // Whether a.txt or S comes first is up to the file system, so the expected order is taken from a
  // real listing. This has to happen before the deletion, which empties the folder.
  for (const std::wstring& name : Listing(folder)) {
    if (name == L"a.txt") expected.push_back({L"a.txt", folder + L"\\a.txt", L"FILE", L"Del.Parent"});
    if (name == L"S") {
      // A subfolder's contents come before the subfolder itself, in the place where S was listed.
      // Everything below the top carries Del.Parent; the caller's own tag is kept for the root
      // record.
      expected.push_back({L"b.txt", sub + L"\\b.txt", L"FILE", L"Del.Parent"});
      expected.push_back({L"ROOT", sub, L"FOLDER", L"Del.Parent"});
    }
  }
  expected.push_back({L"ROOT", folder, L"FOLDER", L"Rogue.Folder"});
  ASSERT_EQ(expected.size(), 4u);

  std::vector<FileRecord> records(2);  // emptied first at top level
  EXPECT_TRUE(DeleteFolderTree(folder, quarantine_, L"Rogue.Folder", records, true));
  // Four records: two files and two folders. The two blank records passed in must be gone, or the
  // count would be six.
  ASSERT_EQ(records.size(), expected.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].name, expected[i].name);
    EXPECT_EQ(records[i].path, expected[i].path);
    EXPECT_EQ(records[i].kind_text, expected[i].kind);
    EXPECT_EQ(records[i].is_folder, expected[i].kind == L"FOLDER");
    EXPECT_EQ(records[i].kind_code, expected[i].kind == L"FOLDER" ? 1u : 0u);
    EXPECT_EQ(records[i].reason_tags, std::vector<std::wstring>{expected[i].tag});
    EXPECT_EQ(records[i].removal_result, Removed) << records[i].status;
    if (expected[i].kind == L"FILE") {
      EXPECT_TRUE(records[i].is_file);
      EXPECT_EQ(records[i].quarantine_name, expected[i].name + L".vir");
    }
  }
  EXPECT_FALSE(Exists(folder));
  EXPECT_EQ(Descrambled(ReadBytes(quarantine_ + L"\\a.txt.vir")), a);
  EXPECT_EQ(Descrambled(ReadBytes(quarantine_ + L"\\b.txt.vir")), b);

  for (const FileRecord& record : records) AppendQuarantineReport(record, quarantine_);
  std::wstring log = Log();
  EXPECT_NE(log.find(L"[Rogue.Folder] Time : "), std::wstring::npos);
  EXPECT_NE(log.find(L"[ROOT] -> " + folder + L"\r\n"), std::wstring::npos) << "a folder has no .vir copy";
}

// Malware hides behind names the ordinary path form takes for devices and behind paths of 260
// characters and more; the copy and the removal must reach them all the same.
TEST_F(Files, DeviceNamedAndLongPathedFilesAreCopiedAndRemoved) {
  const std::wstring x = L"\\\\?\\";
  std::wstring deep = work_;
  // Each round adds 61 characters, so a 60-character work folder grows to 121, 182, 243 and then
  // 304. Single names stay short enough for the file system while the whole path passes the usual
  // 260 limit.
  while (deep.size() < 300) {
    deep += L"\\" + std::wstring(60, L'd');
    ASSERT_TRUE(CreateDirectoryW((x + deep).c_str(), nullptr)) << GetLastError();
  }
  struct Case {
    std::wstring name;
    std::wstring folder;
  };
  // The first three names are reserved for devices, with or without an extension. The last one is
  // 234 characters long and 238 with .vir, still a valid single name, so it is the full path that
  // becomes too long and not the name.
  const Case cases[] = {
      {L"AUX.exe", work_},
      {L"con", work_},
      {L"lpt1.dll", work_},
      {L"tool.exe", deep},                     // long source path
      {std::wstring(230, L'n') + L".exe", work_},  // long source and .vir paths
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    std::vector<std::uint8_t> plain = Sample(3000 + i, 7);
    FileRecord record;
    record.name = c.name;
    record.path = c.folder + L"\\" + c.name;
    // The test stages and checks files through the extended form, because the ordinary form of
    // AUX.exe may reach a device instead of a file. The record holds the ordinary path, so the
    // code under test must make the change itself.
    WriteBytes(x + record.path, plain);
    ASSERT_TRUE(Exists(x + record.path));
    DeleteFileEntry(record, quarantine_, L"Rogue.X");
    EXPECT_EQ(record.removal_result, Removed) << record.status;
    EXPECT_FALSE(Exists(x + record.path));
    ASSERT_EQ(record.quarantine_name, c.name + L".vir");
    EXPECT_EQ(Descrambled(ReadBytes(x + quarantine_ + L"\\" + record.quarantine_name)), plain);
    EXPECT_EQ(record.path, c.folder + L"\\" + c.name) << "the record keeps the path as found";
  }

  // A device-named folder with a device-named file: both go, the file through the quarantine.
  const std::wstring folder = work_ + L"\\com1";
  ASSERT_TRUE(CreateDirectoryW((x + folder).c_str(), nullptr));
  std::vector<std::uint8_t> inner = Sample(100, 8);
  WriteBytes(x + folder + L"\\nul.sys", inner);
  std::vector<FileRecord> records;
  EXPECT_TRUE(DeleteFolderTree(folder, quarantine_, L"Rogue.Folder", records, true));
  // The file's record comes first and the folder's last, as a folder can go only once it is empty.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].removal_result, Removed) << records[0].status;
  EXPECT_EQ(records[1].removal_result, Removed) << records[1].status;
  EXPECT_FALSE(Exists(x + folder));
  EXPECT_EQ(Descrambled(ReadBytes(x + quarantine_ + L"\\nul.sys.vir")), inner);
}

TEST_F(Files, AFolderWithAKeptFileIsNeitherRemovedNorScheduled) {
  // F holds kept.exe directly and S\\kept.dll one level down; both are held open without sharing,
  // so no copy can be made and both stay.
  std::wstring folder = work_ + L"\\F";
  std::wstring sub = folder + L"\\S";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
  std::vector<std::uint8_t> plain = Sample(40, 7);
  WriteBytes(folder + L"\\gone.txt", plain);
  // One round of the test: which file is held open, and whether F and S must still be there
  // afterwards. A held file keeps its own folder and the folders above it, but not a sibling
  // folder.
  struct Case {
    const wchar_t* held;  // relative to F
    bool folder_kept;
    bool sub_kept;
  };
  const Case cases[] = {
      {L"\\S\\kept.dll", true, true},
      {L"\\kept.exe", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_utf8(c.held));
    CreateDirectoryW(sub.c_str(), nullptr);
    // Puts back what the previous round removed. The first round holds kept.dll, so kept.exe is
    // deleted and has to be written again for the second; kept.dll has survived and is left alone.
    for (const wchar_t* name : {L"\\kept.exe", L"\\S\\kept.dll"}) {
      if (!Exists(folder + name)) WriteBytes(folder + name, plain);
    }
    HANDLE handle = CreateFileW((folder + c.held).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    std::vector<FileRecord> records;
    const bool removed = DeleteFolderTree(folder, quarantine_, L"Rogue.Folder", records, true);
    CloseHandle(handle);
    // The result speaks for the whole tree: one kept file anywhere below makes it false, even when
    // other files were removed.
    EXPECT_EQ(removed, !c.folder_kept);
    ASSERT_FALSE(records.empty());
    for (const FileRecord& record : records) {
      if (!record.is_folder) continue;
      // F and S are the only folders here, so any folder record that isn't F is S.
      const bool kept = record.path == folder ? c.folder_kept : c.sub_kept;
      EXPECT_NE(record.removal_result, RemovedAtReboot) << to_utf8(record.path) << " promises a removal";
      if (kept) {
        EXPECT_EQ(record.removal_result, RemoveFailed) << to_utf8(record.path);
        // 0x91 is 145, ERROR_DIR_NOT_EMPTY. A folder that keeps a file reports this and is not put
        // on the reboot list, where it would still not be empty.
        EXPECT_EQ(record.status, L"ERROR [0x91]") << to_utf8(record.path);
      }
    }
    EXPECT_EQ(records.back().path, folder);
    EXPECT_EQ(ReadBytes(folder + c.held), plain);
  }
  EXPECT_FALSE(Exists(sub)) << "emptied in the second round";
  EXPECT_FALSE(Exists(folder + L"\\gone.txt"));
}

TEST_F(Files, SameNamedFilesGetTheirOwnVirFiles) {
  std::wstring one = work_ + L"\\one";
  std::wstring two = work_ + L"\\two";
  CreateDirectoryW(one.c_str(), nullptr);
  CreateDirectoryW(two.c_str(), nullptr);
  std::vector<std::uint8_t> first = Sample(100, 1);
  std::vector<std::uint8_t> second = Sample(200, 2);
  FileRecord a = Make(L"svc.exe", first, one);
  FileRecord b = Make(L"svc.exe", second, two);
  DeleteFileEntry(a, quarantine_, L"T");
  DeleteFileEntry(b, quarantine_, L"T");
  EXPECT_EQ(a.removal_result, Removed);
  EXPECT_EQ(b.removal_result, Removed);
  EXPECT_EQ(a.quarantine_name, L"svc.exe.vir");
  // The number goes after the full file name and before .vir, so the original name with its
  // extension can still be read from the copy's name.
  EXPECT_EQ(b.quarantine_name, L"svc.exe(1).vir");
  EXPECT_EQ(Descrambled(ReadBytes(quarantine_ + L"\\svc.exe.vir")), first);
  EXPECT_EQ(Descrambled(ReadBytes(quarantine_ + L"\\svc.exe(1).vir")), second);
  AppendQuarantineReport(a, quarantine_);
  AppendQuarantineReport(b, quarantine_);
  std::wstring log = Log();
  EXPECT_NE(log.find(L"[svc.exe.vir] -> " + a.path + L"\r\n"), std::wstring::npos) << log;
  EXPECT_NE(log.find(L"[svc.exe(1).vir] -> " + b.path + L"\r\n"), std::wstring::npos) << log;

  // The same file again keeps its copy instead of adding one more.
  FileRecord again = Make(L"svc.exe", second, two);
  // The bytes equal those already held as svc.exe(1).vir, so that copy is used again. Without
  // this, repeated runs over the same file would fill the folder with (2), (3) and so on.
  EXPECT_TRUE(QuarantineFileRecord(again, quarantine_));
  EXPECT_EQ(again.quarantine_name, L"svc.exe(1).vir");
  EXPECT_EQ(Listing(quarantine_).size(), 3u);  // two copies and the log
}

// A list of many files is copied several at a time: files of one name still take their names in
// list order, and every copy holds its own file's bytes.
TEST_F(Files, ManyFilesAtOnceEachGetTheirOwnCopy) {
  AppContext context;
  ScanContext scan = QuarantineScan(context);
  std::vector<FileRecord> list;
  std::vector<std::vector<std::uint8_t>> bytes;
  for (unsigned i = 0; i < 24; ++i) {
    std::wstring folder = work_ + L"\\m" + std::to_wstring(i);
    CreateDirectoryW(folder.c_str(), nullptr);
    // Sizes run from 3000 to 19100 bytes and the seeds differ, so a copy that received another
    // file's bytes can't pass the comparison below.
    bytes.push_back(Sample(3000 + 700 * i, i));
    // Every third file is named "same.dll"; the others have names of their own.
    std::wstring name = i % 3 == 0 ? L"same.dll" : L"own" + std::to_wstring(i) + L".dll";
    list.push_back(Make(name, bytes.back(), folder));
  }
  MoveListToQuarantine(scan, list);
  for (unsigned i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    // The eight files named same.dll sit at 0, 3, 6 and so on to 21. Index 0 takes the bare name,
    // index 3 gets (1) and index 21 gets (7), so numbering must follow the list and not the order
    // in which copies finish.
    std::wstring expected = i % 3 == 0 ? (i == 0 ? L"same.dll.vir" : L"same.dll(" + std::to_wstring(i / 3) + L").vir")
                                       : L"own" + std::to_wstring(i) + L".dll.vir";
    EXPECT_EQ(list[i].quarantine_name, expected);
    EXPECT_EQ(Descrambled(ReadBytes(quarantine_ + L"\\" + list[i].quarantine_name)), bytes[i]);
  }
  EXPECT_EQ(Listing(quarantine_).size(), list.size() + 1);  // the copies and the log
}

TEST_F(Files, QuarantineMoveLogReadsBackAsPreviousRuns) {
  // The app's context holds the folders and the log the earlier-runs reader uses; the move reads
  // the very same ones through a scan context.
  AppContext context;
  ScanContext scan = QuarantineScan(context);
  std::vector<FileRecord> list(5);
  list[0] = Make(L"x.exe", Sample(50, 1));
  // Given a path but never written to disk, so its copy fails and its line in the log starts with
  // ERROR.
  list[1].name = L"gone.dll";
  list[1].path = work_ + L"\\gone.dll";
  // list[2] has no path and is skipped.
  list[3] = Make(L"\u00e9t\u00e9.exe", Sample(60, 2));  // the log is UTF-8 and reads back as such
  list[4] = list[0];  // named by two entries: one copy, named for both
  MoveListToQuarantine(scan, list);
  EXPECT_EQ(list[0].quarantine_name, L"x.exe.vir");
  EXPECT_EQ(list[4].quarantine_name, L"x.exe.vir");
  EXPECT_EQ(list[1].quarantine_name, L"");
  EXPECT_TRUE(Exists(list[0].path)) << "moving to quarantine only copies";
  std::wstring log = Log();
  // Four lines for five entries, in list order: the entry without a path leaves no line, and x.exe
  // appears twice because two entries name it.
  std::wstring expected_tail = L" --------------------------\r\n[x.exe.vir] -> " + list[0].path + L"\r\nERROR [gone.dll.vir] -> " +
                               list[1].path + L"\r\n[\u00e9t\u00e9.exe.vir] -> " + list[3].path + L"\r\n[x.exe.vir] -> " +
                               list[0].path + L"\r\n";
  ASSERT_GE(log.size(), expected_tail.size());
  // Only the end of the log is compared, since the block's head holds the current time.
  EXPECT_EQ(log.substr(log.size() - expected_tail.size()), expected_tail);
  EXPECT_EQ(log.rfind(L"\r\n\r\n Time : ", 0), 0u) << log;

  ScanObjects objects;
  LoadPreviousRuns(context, objects);
  // x.exe was logged twice but counts once. gone.dll is included although its copy failed, so
  // ERROR lines are read back as well.
  ASSERT_EQ(objects.previous_run_files.size(), 3u);
  EXPECT_EQ(objects.previous_run_files[0].path, list[0].path);
  EXPECT_EQ(objects.previous_run_files[1].path, list[1].path);
  EXPECT_EQ(objects.previous_run_files[2].path, list[3].path);

  // A second block with the same paths is added to the log. Neither the list of earlier files nor
  // the set of copies may grow from it.
  MoveListToQuarantine(scan, list);
  LoadPreviousRuns(context, objects);
  EXPECT_EQ(objects.previous_run_files.size(), 3u) << "each path once";
  EXPECT_EQ(Listing(quarantine_).size(), 3u) << "the same files keep their copies";

  // The scan points at this context, so the change reaches it. z.exe does exist, which leaves the
  // missing folder as the sole reason for having no copy.
  context.system.quarantine_folder = root_ + L"\\missing";
  std::vector<FileRecord> one = {Make(L"z.exe", Sample(5, 1))};
  MoveListToQuarantine(scan, one);
  EXPECT_EQ(one[0].quarantine_name, L"") << "nothing is copied without a log";
}

TEST_F(Files, PathWithLineBreaksNeverReadsBackAsAnotherFile) {
  // A Run value's quoted command line keeps its line breaks; the record's path carries them into
  // both kinds of log block, and the next start must not take the system file named after them
  // for an earlier run's file.
  AppContext context;
  ScanContext scan = QuarantineScan(context);
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  // A real file is used, so its absence from the result below can't be put down to the path not
  // existing.
  const std::wstring victim = std::wstring(system) + L"\\kernel32.dll";
  ASSERT_TRUE(Exists(victim));
  FileRecord plain = Make(L"plain.exe", Sample(20, 4));
  std::vector<FileRecord> list;
  for (const wchar_t* cut : {L"\r\n", L"\n", L"\r"}) {
    FileRecord crafted;
    crafted.name = L"run.exe";
    // What follows the break has the exact form of a log line. Written out unchanged, it would
    // read back as an entry for the system file. All three kinds of break are tried, as a reader
    // may split on any of them.
    crafted.path = work_ + L"\\run.exe" + cut + L"[k.vir] -> " + victim;
    list.push_back(crafted);
  }
  list.push_back(plain);
  MoveListToQuarantine(scan, list);
  for (FileRecord& record : list) {
    // Set by hand, as nothing is deleted here. It sends the same paths through the removal block
    // of the log, after the move block has already written them once.
    record.removal_result = RemoveFailed;
    AppendQuarantineReport(record, quarantine_);
  }

  ScanObjects objects;
  LoadPreviousRuns(context, objects);
  for (const FileRecord& record : objects.previous_run_files) {
    EXPECT_FALSE(equal_ignoring_case(record.path, victim)) << to_utf8(Log());
  }
  // Four paths went into both blocks, but just the plain one comes back, and once. The crafted
  // ones are dropped and not read back in a shortened form.
  ASSERT_EQ(objects.previous_run_files.size(), 1u) << to_utf8(Log());
  EXPECT_EQ(objects.previous_run_files[0].path, plain.path);
  // Line breaks are written as their hex codes, so the path stays on one line and can still be
  // read in full by a person.
  EXPECT_NE(Log().find(L"run.exe<0D><0A>[k.vir] -> " + victim), std::wstring::npos) << to_utf8(Log());
}

TEST_F(Files, Probes) {
  FileRecord file = Make(L"probe.exe", Sample(10, 1));
  std::uint32_t attributes = 0;
  std::uint32_t error = 0;
  // False covers three different states here: missing, free to open, and in use by another
  // process. Callers have to look at the error and the attributes to tell them apart.
  EXPECT_FALSE(IsLockedPath(work_ + L"\\missing.exe", attributes, error));
  EXPECT_EQ(error, static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(IsLockedPath(file.path, attributes, error));
  EXPECT_EQ(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  // The error is set back to 0 on success, so the value left by the missing file can't be taken
  // for this one's.
  EXPECT_EQ(error, 0u);
  EXPECT_TRUE(CanOpenForRead(file.path));
  EXPECT_FALSE(IsLockedPath(work_, attributes, error)) << "a folder opens too";
  EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);

  HANDLE handle = CreateFileW(file.path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(IsLockedPath(file.path, attributes, error)) << "a sharing violation is no lock";
  EXPECT_EQ(error, static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION));
  // Unlike `IsLockedPath`, this probe asks just whether the file opens now, so a sharing violation
  // makes it false.
  EXPECT_FALSE(CanOpenForRead(file.path));
  CloseHandle(handle);

  EXPECT_TRUE(SetIsFileFlag(file));
  FileRecord folder;
  folder.path = work_;
  // Set to true beforehand, so the answer has to come from the disk and not from the flag already
  // in the record.
  folder.is_file = true;
  EXPECT_FALSE(SetIsFileFlag(folder));
  folder.path = work_ + L"\\missing";
  EXPECT_FALSE(SetIsFileFlag(folder));
}

TEST_F(Files, ListingKeepsWhatTheFilterAndKindAsk) {
  for (const wchar_t* name : {L"MyTemp.exe", L"TEMP1", L"other.exe", L"drv.sys", L"tempo.sys"}) Make(name, Sample(3, 1));
  CreateDirectoryW((work_ + L"\\tempdir").c_str(), nullptr);
  CreateDirectoryW((work_ + L"\\plain").c_str(), nullptr);
  // Sorted because the listing order depends on the file system; here just the set of names
  // matters.
  auto names = [](const std::vector<FileRecord>& records) {
    std::vector<std::wstring> out;
    for (const FileRecord& record : records) out.push_back(record.name);
    std::sort(out.begin(), out.end());
    return out;
  };
  std::vector<FileRecord> records;
  ASSERT_TRUE(ListFolderEntries(work_, L"temp", L"", false, records));
  // The filter ignores case and matches anywhere in the name, so MyTemp.exe and TEMP1 both count.
  // The folder tempdir matches as well but is left out because files were asked for.
  EXPECT_EQ(names(records), (std::vector<std::wstring>{L"MyTemp.exe", L"TEMP1", L"tempo.sys"}));
  for (const FileRecord& record : records) {
    EXPECT_EQ(record.path, work_ + L"\\" + record.name);
    EXPECT_FALSE(record.is_folder);
    EXPECT_FALSE(record.locked);
    EXPECT_NE(record.attributes, INVALID_FILE_ATTRIBUTES);
  }
  records.clear();
  ASSERT_TRUE(ListFolderEntries(work_, L"", L".sys", false, records));
  EXPECT_EQ(names(records), (std::vector<std::wstring>{L"drv.sys", L"tempo.sys"}));
  records.clear();
  ASSERT_TRUE(ListFolderEntries(work_, L"", L"", true, records));
  // Asking for folders leaves out the files and also the two dot entries that a raw listing
  // contains.
  EXPECT_EQ(names(records), (std::vector<std::wstring>{L"plain", L"tempdir"}));
  EXPECT_TRUE(records[0].is_folder);
  records.clear();
  EXPECT_FALSE(ListFolderEntries(work_ + L"\\missing", L"", L"", false, records));
  EXPECT_TRUE(records.empty());
}

TEST_F(Files, TextLinesOfAFile) {
  // Covers a CRLF ending, a bare LF, an empty line and a last line without an ending. The final
  // byte 0xE9 is not valid UTF-8 on its own and must still come out as a letter.
  WriteBytes(work_ + L"\\hosts", {'#', ' ', 'x', '\r', '\n', '1', '2', '7', '\n', '\n', 'e', 0xE9});
  std::vector<std::wstring> lines = {L"old"};
  ASSERT_TRUE(ReadTextLines(work_ + L"\\hosts", lines));
  EXPECT_EQ(lines, (std::vector<std::wstring>{L"# x", L"127", L"", L"e\u00e9"}));
  EXPECT_FALSE(ReadTextLines(work_ + L"\\missing", lines));
  // The lines of the earlier read must not survive a failed one, or a caller that ignores the
  // result would work on another file's text.
  EXPECT_TRUE(lines.empty());
}

// The prefix may keep no security descriptors on its files; the checks that need a staged owner or
// list run only when the staging reads back.
TEST_F(Files, ResetFileSecurityGivesTheFileToTheOwner) {
  FileRecord file = Make(L"guarded.txt", Sample(10, 1));
  // Without an owner the call is refused, before the file has been given any special security.
  EXPECT_FALSE(ResetFileSecurity(file.path, nullptr));
  OwnerSid owner = EnablePrivilege(L"SeTakeOwnershipPrivilege");
  ASSERT_TRUE(owner);

  // What malware leaves: another owner and a protected list that denies everyone writing.
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID everyone = nullptr;
  PSID administrators = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                       0, &administrators));
  EXPLICIT_ACCESSW deny = {};
  deny.grfAccessPermissions = FILE_GENERIC_WRITE | DELETE;
  deny.grfAccessMode = DENY_ACCESS;
  deny.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  deny.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  deny.Trustee.ptstrName = static_cast<LPWSTR>(everyone);
  PACL denying = nullptr;
  ASSERT_EQ(SetEntriesInAclW(1, &deny, nullptr, &denying), static_cast<DWORD>(ERROR_SUCCESS));
  // The results of both calls are left unchecked because the prefix may not store them;
  // `read_state` shows later what was really kept.
  SetNamedSecurityInfoW(const_cast<LPWSTR>(file.path.c_str()), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                        administrators, nullptr, nullptr, nullptr);
  SetNamedSecurityInfoW(const_cast<LPWSTR>(file.path.c_str()), SE_FILE_OBJECT,
                        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, denying,
                        nullptr);
  LocalFree(denying);

  struct State {
    bool owned_by_user = false;
    bool owned_by_administrators = false;
    bool denies = false;
    bool has_list = false;
  };
  // The owner and the list point into the descriptor and are not allocated on their own, so they
  // are examined before it is freed. If the query fails, all the flags stay false.
  auto read_state = [&] {
    State state;
    PSID got = nullptr;
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(file.path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &got, nullptr, &list, nullptr, &descriptor) != ERROR_SUCCESS) {
      return state;
    }
    state.owned_by_user = got != nullptr && EqualSid(got, owner.sid());
    state.owned_by_administrators = got != nullptr && EqualSid(got, administrators);
    // A null list and an empty one are opposites on Windows: no list grants everyone access, while
    // an empty list grants none.
    state.has_list = list != nullptr;
    for (DWORD i = 0; list != nullptr && i < list->AceCount; ++i) {
      ACE_HEADER* ace = nullptr;
      if (GetAce(list, i, reinterpret_cast<void**>(&ace)) && ace->AceType == ACCESS_DENIED_ACE_TYPE) state.denies = true;
    }
    LocalFree(descriptor);
    return state;
  };
  // Taken before the reset, since it decides whether the checks afterwards prove anything about
  // the staged owner and entry.
  const State staged = read_state();

  EXPECT_TRUE(ResetFileSecurity(file.path, owner.sid()));
  const State reset = read_state();
  EXPECT_TRUE(reset.owned_by_user);
  EXPECT_TRUE(reset.has_list) << "an empty list, not none";
  EXPECT_FALSE(reset.denies) << "the denying entry is gone";
  // Prints a note and doesn't fail: on a prefix that dropped the staging, the checks above pass
  // without having had a denying entry or a foreign owner to undo.
  if (!staged.owned_by_administrators || !staged.denies) {
    std::printf("note: the prefix did not keep the staged owner (%d) or list (%d)\n", staged.owned_by_administrators,
                staged.denies);
  }
  // `read_state` compares against this SID, so it is freed after the last reading. SIDs from
  // `AllocateAndInitializeSid` go back through `FreeSid`, while the access list above needed
  // `LocalFree`.
  FreeSid(administrators);
  FreeSid(everyone);
  EXPECT_FALSE(ResetFileSecurity(work_ + L"\\missing", owner.sid()));
}

}  // namespace
