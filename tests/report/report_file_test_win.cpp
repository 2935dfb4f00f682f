// Real report files: written into a folder of the prefix, read back byte for byte, numbered on the
// next write, purged of their links.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>

#include "app/app_context_win.h"
#include "app/report_writer_win.h"
#include "report/report_file.h"
#include "report/scan_objects.h"
#include "tests/support/app_driver_win.h"

namespace {

std::string ReadBytes(const std::wstring& path) {
  std::string bytes;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) bytes.append(buffer, read);
  CloseHandle(file);
  return bytes;
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

// Every line feed of the file is preceded by a carriage return.
bool OnlyCrLf(const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) return false;
  }
  return true;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

class ReportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_.ui.instance = GetModuleHandleW(nullptr);
    context_.system.folders[kFolderSystem] = L"C:\\windows\\system32";
    context_.system.user_name = L"tester";
    context_.system.is_admin = true;
    context_.mode = 1;
    folder_ = FreshFolder(L"report");
    context_.system.folders[kFolderDesktop] = folder_;

    ProcessEntry process;
    process.tag = L"BL";
    process.name = L"evil.exe";
    process.path = L"C:\\Users\\tester\\evil.exe";
    process.status = L"KILLED";
    objects_.processes.push_back(process);
    RegistryEntry entry;
    entry.category = 0;
    entry.tag = L"RUN";
    entry.reason_text = L"BLPATH";
    entry.root_name = L"HKCU";
    entry.key_signature = L"\\Run";
    entry.value_name = L"updater \u00e9t\u00e9";
    entry.value_text = L"C:\\evil.exe http://evil.example/cfg";
    entry.status = L"FOUND";
    FileRecord missing;
    FileRecord signed_file;
    signed_file.is_file = true;
    signed_file.is_signed = true;
    entry.files = {missing, signed_file};
    objects_.registry_entries.push_back(entry);

    params_.objects = &objects_;
    params_.context = &context_;
    params_.reports = &reports_;
  }

  AppContext context_;
  ScanObjects objects_;
  ReportList reports_;
  WorkerParams params_;
  std::wstring folder_;
};

TEST_F(ReportFileTest, WritesNumbersAndPurges) {
  WriteReport(params_, kReportScan);
  ASSERT_EQ(reports_.records.size(), 1u);
  const FileRecord first = reports_.records[0];
  EXPECT_EQ(first.name.rfind(L"OXreport[1]_S_", 0), 0u) << Narrow(first.name);
  EXPECT_EQ(first.name.size(), std::wstring(L"OXreport[1]_S_12022013_140307.txt").size());
  EXPECT_EQ(first.path, folder_ + L"\\" + first.name);
  EXPECT_EQ(CurrentReportPath(&reports_), first.path);

  const std::string bytes = ReadBytes(first.path);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);  // the report as written, for the test log
  ASSERT_GT(bytes.size(), 3u);
  EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_TRUE(OnlyCrLf(bytes));
  EXPECT_EQ(bytes.find("\r\n\xC2\xA4\xC2\xA4\xC2\xA4 Bad processes : 1 \xC2\xA4\xC2\xA4\xC2\xA4\r\n"), bytes.find("\r\n\xC2\xA4"));
  EXPECT_NE(bytes.find("[RUN][BLPATH] HKCU\\[...]\\Run : updater \xC3\xA9t\xC3\xA9 (C:\\evil.exe http://evil.example/cfg)"
                       " [x][7] -> FOUND\r\n"),
            std::string::npos);
  EXPECT_EQ(bytes.rfind("Ostrivex V8.5.1 [Feb 12 2013] by the Ostrivex team\r\n", 3), 3u);
  EXPECT_NE(bytes.find("User : tester [Admin rights]\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("\r\nFinished : << " + Narrow(first.name) + " >>\r\n" + Narrow(first.name) + "\r\n\r\n\r\n\r\n"),
            std::string::npos);

  // The purge touches the foreign link only: the maker's lines and everything else stay byte for byte.
  PurgeLinks(first.path);
  std::string expected = bytes;
  std::size_t at = expected.find("http://evil.example");
  expected.replace(at, 4, "hxxp");
  EXPECT_EQ(ReadBytes(first.path), expected);

  // A second report, of the HOSTS fix, takes the next number and becomes the current one.
  context_.mode = 3;
  WriteReport(params_, kReportHosts, L"127.0.0.1\tlocalhost");
  ASSERT_EQ(reports_.records.size(), 2u);
  const FileRecord second = reports_.records[1];
  EXPECT_EQ(second.name.rfind(L"OXreport[2]_H_", 0), 0u) << Narrow(second.name);
  EXPECT_EQ(CurrentReportPath(&reports_), second.path);
  const std::string hosts = ReadBytes(second.path);
  EXPECT_NE(hosts.find("HOSTS File: \xC2\xA4\xC2\xA4\xC2\xA4\r\n--> C:\\windows\\system32\\drivers\\etc\\hosts\r\n\r\n"
                       "127.0.0.1\tlocalhost\r\n"),
            std::string::npos);
  EXPECT_NE(hosts.find("Mode : HOSTSFix -- "), std::string::npos);
  // Its last line names both reports.
  EXPECT_NE(hosts.find(Narrow(first.name)), std::string::npos);

  // Past report 9 the numbering goes on with 10.
  WriteBytes(folder_ + L"\\OXreport[9]_S_01012013_000000.txt", "old");
  WriteBytes(folder_ + L"\\OXreport[50].log", "not a report");
  EXPECT_EQ(NextReportNumber(folder_), 10);
  WriteReport(params_, kReportShortcuts);
  ASSERT_EQ(reports_.records.size(), 3u);
  EXPECT_EQ(reports_.records[2].name.rfind(L"OXreport[10]_SC_", 0), 0u) << Narrow(reports_.records[2].name);
}

TEST_F(ReportFileTest, AnExistingFileIsNeverReplaced) {
  // Names the listing does not count: a number of three digits, and a report of the same second.
  WriteBytes(folder_ + L"\\OXreport[99]_S_01012013_000000.txt", "old");
  ReportFacts facts;
  facts.kind = kReportScan;
  facts.time = ReportStamp{2013, 2, 12, 14, 3, 7};
  const std::wstring taken = folder_ + L"\\" + ReportFileName(100, kReportScan, facts.time, false);
  WriteBytes(taken, "earlier report");
  const TextLookup text{GetModuleHandleW(nullptr), &context_.language_choice};
  ReportList list;
  WriteReportFile(facts, objects_, folder_, text, context_.log, &list);
  EXPECT_EQ(ReadBytes(taken), "earlier report");
  ASSERT_EQ(list.records.size(), 1u);
  EXPECT_EQ(list.records[0].name, ReportFileName(101, kReportScan, facts.time, false));
  EXPECT_EQ(facts.file_name, list.records[0].name);
  const std::string written = ReadBytes(list.records[0].path);
  EXPECT_NE(written.find("Bad processes"), std::string::npos);

  // The same second once more: a third file, the two before it as they were.
  ReportFacts again = facts;
  WriteReportFile(again, objects_, folder_, text, context_.log, &list);
  ASSERT_EQ(list.records.size(), 2u);
  EXPECT_EQ(list.records[1].name, ReportFileName(102, kReportScan, facts.time, false));
  EXPECT_EQ(ReadBytes(taken), "earlier report");
  EXPECT_EQ(ReadBytes(list.records[0].path), written);
}

TEST_F(ReportFileTest, UnwritableFolderStillRecordsTheReport) {
  const std::wstring missing = folder_ + L"\\no such folder";
  context_.system.folders[kFolderDesktop] = missing;
  WriteReport(params_, kReportDelete);
  ASSERT_EQ(reports_.records.size(), 1u);
  EXPECT_FALSE(FileExists(reports_.records[0].path));
  // The purge of a report that was never written creates nothing.
  PurgeLinks(reports_.records[0].path);
  EXPECT_FALSE(FileExists(reports_.records[0].path));
  PurgeLinks(L"");
  // A desktop folder that could not be found writes nothing, not even into the drive's root.
  context_.system.folders[kFolderDesktop].clear();
  WriteReport(params_, kReportScan);
  ASSERT_EQ(reports_.records.size(), 2u);
  EXPECT_EQ(reports_.records[1].path, L"\\" + reports_.records[1].name);
  EXPECT_FALSE(FileExists(reports_.records[1].path));
  // Without a list the report is still written.
  params_.reports = nullptr;
  context_.system.folders[kFolderDesktop] = folder_;
  WriteReport(params_, kReportScan);
  EXPECT_EQ(NextReportNumber(folder_), 2);
}

TEST_F(ReportFileTest, TheDesktopFolderOfThePrefix) {
  const std::wstring desktop = DesktopFolder();
  ASSERT_FALSE(desktop.empty());
  context_.system.folders[kFolderDesktop] = desktop;
  const int number = NextReportNumber(desktop);
  WriteReport(params_, kReportScan);
  ASSERT_EQ(reports_.records.size(), 1u);
  const std::wstring path = CurrentReportPath(&reports_);
  EXPECT_EQ(path.rfind(desktop + L"\\OXreport[" + std::to_wstring(number) + L"]_S_", 0), 0u) << Narrow(path);
  EXPECT_TRUE(FileExists(path));
  EXPECT_NE(ListReports(desktop).find(reports_.records[0].name), std::wstring::npos);
  DeleteFileW(path.c_str());
}

}  // namespace
