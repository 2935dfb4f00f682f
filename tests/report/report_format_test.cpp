// The report's text: names and numbers, line formats, section order and the link purge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/string_ids.h"
#include "platform/text.h"
#include "report/report_file.h"
#include "report/report_format.h"

namespace {

// A string table that shows which id was asked for: "<id>".
std::wstring IdText(std::uint32_t id) { return L"<" + std::to_wstring(id) + L">"; }

// The English texts the header and the sections use, for the one full-text comparison.
std::wstring EnglishText(std::uint32_t id) {
  // An id without a case yields "?", so a text the report newly asks for shows up as a mismatch in
  // the full comparison instead of passing unnoticed.
  switch (id) {
    case 275: return L"mail";
    case 276: return L"Feedback";
    case 277: return L"Blog";
    case 278: return L"Operating System";
    case 279: return L"Normal mode";
    case 282: return L"Started in";
    case 283: return L"User";
    case 284: return L"Admin rights";
    case 287: return L"Scan";
    case 288: return L"Bad processes";
    case 289: return L"Registry Entries";
    case 291: return L"Particular Files / Folders";
    case 292: return L"Driver";
    case 294: return L"NOT LOADED";
    case 296: return L"Infection";
    case 297: return L"MBR Check";
    case 298: return L"Finished";
    case 300: return L"HOSTS File";
    case 321: return L"Mode";
    case 322: return L"Date";
    case 333: return L"http://www.ostrivex.example/";
    case 387: return L"Switches";
    case 388: return L"Website";
    case 390: return L"http://www.ostrivex.example/feedback/";
    case 391: return L"by the Ostrivex team";
    default: return L"?";
  }
}

// Day 12 and month 2 differ, so swapping them is visible: day first gives 12022013, month first
// gives 02122013. The one-digit month, minute and second also show the zero padding.
constexpr ReportStamp kStamp = {2013, 2, 12, 14, 3, 7};

// The last argument of ReportFileName picks the order of the date: true puts the day first, false
// the month. The time part is the same in both.
TEST(ReportName, FrenchAndEnglishStampsAndKindLetters) {
  EXPECT_EQ(ReportFileName(1, kReportScan, kStamp, true), L"OXreport[1]_S_12022013_140307.txt");
  EXPECT_EQ(ReportFileName(1, kReportScan, kStamp, false), L"OXreport[1]_S_02122013_140307.txt");
  const struct {
    int kind;
    const wchar_t* letters;
  } kinds[] = {{0, L"S"}, {1, L"D"}, {2, L"H"}, {3, L"PR"}, {4, L"DN"}, {5, L"SC"}, {6, L""}, {-1, L""}};
  // A kind outside 0 to 5 has no letters, but the name keeps both underscores around the gap: kind
  // 6 gives OXreport[12]__12052026_090059.txt.
  for (const auto& k : kinds) {
    EXPECT_EQ(ReportKindLetters(k.kind), k.letters) << k.kind;
    EXPECT_EQ(ReportFileName(12, k.kind, {2026, 12, 5, 9, 0, 59}, false),
              std::wstring(L"OXreport[12]_") + k.letters + L"_12052026_090059.txt")
        << k.kind;
  }
}

// A name counts as a report when one or two digits stand between the brackets and more text
// follows the closing bracket. Anything else gives -1, which callers must not take for a number.
TEST(ReportName, NumbersReadBackFromNames) {
  const struct {
    const wchar_t* name;
    int number;
  } cases[] = {
      {L"OXreport[1]_S_12022013_140307.txt", 1},
      {L"OXreport[9]_D_x.txt", 9},
      {L"oxREPORT[42]_H_x.txt", 42},  // the letters compare without case
      {L"OXreport[07]_S_x.txt", 7},
      {L"OXreport[100]_S_x.txt", -1},  // three digits are not read
      {L"OXreport[]_S_x.txt", -1},
      {L"OXreport[a]_S_x.txt", -1},
      {L"OXreport[1", -1},
      {L"OXreport[1]", -1},  // the text ends before "$"
      {L"notes.txt", -1},
      {L"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ReportNumberOf(c.name), c.number) << c.name;
}

TEST(ReportName, NextNumberPassesNine) {
  EXPECT_EQ(NextReportNumberOf({}), 1);
  EXPECT_EQ(NextReportNumberOf({L"readme.txt"}), 1);
  // The next number is the highest one found plus 1, not the count of files plus 1: the numbers 3,
  // 9 and 1 give 10, though there are three files.
  EXPECT_EQ(NextReportNumberOf({L"OXreport[3]_S_a.txt", L"OXreport[9]_D_b.txt", L"OXreport[1]_S_c.txt"}), 10);
  // The numbers compare as values, not as text. Compared as text, 9 would rank above 10 and the
  // result would be 10, a number already taken.
  EXPECT_EQ(NextReportNumberOf({L"OXreport[10]_S_a.txt", L"OXreport[9]_D_b.txt"}), 11);
  // Past 99 the numbers are no longer recognised, so the count stays at 100.
  EXPECT_EQ(NextReportNumberOf({L"OXreport[99]_S_a.txt", L"OXreport[100]_S_b.txt"}), 100);
}

TEST(ReportName, ListBreaksAfterEveryFiveNames) {
  // The second name is no report. It is left out and doesn't count towards the five, so the break
  // falls after report 5 and not after report 4.
  std::vector<std::wstring> names = {L"OXreport[1]_S_a.txt", L"x.txt", L"OXreport[2]_S_a.txt", L"OXreport[3]_S_a.txt",
                                     L"OXreport[4]_S_a.txt", L"OXreport[5]_S_a.txt", L"OXreport[6]_S_a.txt",
                                     L"OXreport[7]_S_a.txt"};
  // The line break comes after the separator, so the first line ends with " ; ". The last name has
  // no separator behind it.
  EXPECT_EQ(ListReportsOf(names),
            L"OXreport[1]_S_a.txt ; OXreport[2]_S_a.txt ; OXreport[3]_S_a.txt ; OXreport[4]_S_a.txt ; "
            L"OXreport[5]_S_a.txt ; \nOXreport[6]_S_a.txt ; OXreport[7]_S_a.txt");
  EXPECT_EQ(ListReportsOf({L"a.txt"}), L"");
  EXPECT_EQ(ListReportsOf({L"OXreport[1]_S_a.txt"}), L"OXreport[1]_S_a.txt");
}

// In these rows "^" takes an upper-case letter, "!" a lower-case one, "%" an upper-case letter or
// a digit, "#" a digit, and "*" matches a question mark. Letters in the pattern compare without
// case. "$" needs at least one character left in the text: "x" matches it, the empty text does
// not.
TEST(MatchPattern, Classes) {
  const struct {
    const wchar_t* text;
    const wchar_t* pattern;
    bool match;
  } cases[] = {
      {L"A", L"^", true},       {L"a", L"^", false},     {L"a", L"!", true},       {L"A", L"!", false},
      {L"Z", L"%", true},       {L"7", L"%", true},      {L"z", L"%", false},      {L"5", L"#", true},
      {L"x", L"#", false},      {L"?", L"*", true},      {L"abc", L"ABC", true},   {L"abc", L"abd", false},
      {L"abcdef", L"abc$", true},  // "$" ends with success, the rest of the text is not compared
      {L"ab", L"ab$", false},   // the text ends before "$": the lengths differ
      {L"ab", L"abc", false},   {L"abc", L"ab", false}, {L"", L"", true},         {L"", L"$", false},
      {L"x", L"$", true},       {L"A1b", L"^#!", true},  {L"A1B", L"^#!", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchPattern(c.text, c.pattern), c.match) << c.text << L" ~ " << c.pattern;
}

// The text fields get values that can be told apart, so a line that drops or swaps one shows it.
// The key signature and the key path differ on purpose: of the layouts tested below, only that of
// category 7 prints the path. The files list stays empty, so no marks appear.
RegistryEntry SampleEntry(std::uint32_t category) {
  RegistryEntry e;
  e.category = category;
  e.tag = L"TAG";
  e.reason_text = L"WHY";
  e.root_name = L"HKLM";
  e.user_label = L"S-1-5-21";
  e.key_signature = L"\\Run";
  e.key_path = L"Software\\Run";
  e.value_name = L"evil";
  e.value_text = L"c:\\e.exe";
  e.status = L"FOUND";
  return e;
}

TEST(ReportLines, RegistryLineOfEveryCategory) {
  // The two layouts differ only in the reason: common leaves out [WHY], reasoned prints it after
  // the tag. The reasoned one is what a category without a layout of its own gets.
  const std::wstring common = L"[TAG] HKLM\\S-1-5-21[...]\\Run : evil (c:\\e.exe) -> FOUND\n";
  const std::wstring reasoned = L"[TAG][WHY] HKLM\\S-1-5-21[...]\\Run : evil (c:\\e.exe) -> FOUND\n";
  const struct {
    std::uint32_t category;
    bool external;
    std::wstring line;
  } cases[] = {
      {2, false, L"[TAG][WHY] HKLM\\S-1-5-21[...]\\Run (c:\\e.exe) -> FOUND\n"},
      {15, false, L"[TAG][WHY] HKLM\\S-1-5-21[...]\\Run (c:\\e.exe) -> FOUND\n"},
      {27, false, L"[TAG][WHY] HKLM\\S-1-5-21[...]\\Run (c:\\e.exe) -> FOUND\n"},
      {3, false, L"[TAG][WHY] evil : c:\\e.exe -> FOUND\n"},
      {4, false, L"[TAG][WHY] evil @S-1-5-21 : c:\\e.exe -> FOUND\n"},
      {5, false, L"[TAG][WHY] evil @S-1-5-21 : c:\\e.exe -> FOUND\n"},
      {7, false, L"[TAG] Software\\Run\\ c:\\e.exe:evil -> FOUND\n"},
      {29, false, L"[TAG][WHY] HKLM\\S-1-5-21[...]\\Run\\evil (c:\\e.exe) -> FOUND\n"},
      {6, false, common},  {8, false, common},  {9, false, common},  {10, false, common}, {11, false, common},
      {12, false, common}, {13, false, common}, {14, false, common}, {18, false, common}, {19, false, common},
      {20, false, common}, {21, false, common}, {22, false, common}, {26, false, common}, {32, false, common},
      {30, true, L"[TAG][WHY] [ON_S-1-5-21]HKLM[...]\\Run : evil (c:\\e.exe) -> FOUND\n"},
      {31, true, L"[TAG][WHY] [ON_S-1-5-21]HKLM[...]\\Run : evil (c:\\e.exe) -> FOUND\n"},
      {34, true, L"[TAG][WHY] [ON_S-1-5-21]HKLM[...]\\Run : evil (c:\\e.exe) -> FOUND\n"},
      {6, true, common},  // a category with its own line keeps it even from another installation
      {0, false, reasoned}, {17, false, reasoned}, {23, false, reasoned}, {24, false, reasoned},
      {28, false, reasoned}, {33, false, reasoned}, {30, false, reasoned},
  };
  for (const auto& c : cases) {
    RegistryEntry e = SampleEntry(c.category);
    // The external flag matters only for a category without its own layout. Category 30 changes
    // from the reasoned line to the [ON_...] form when the flag is set, while category 6 prints
    // the common line either way.
    e.external = c.external;
    EXPECT_EQ(RegistryLine(e), c.line) << "category " << c.category;
  }
}

TEST(ReportLines, RegistryFileMarks) {
  RegistryEntry e = SampleEntry(3);
  // Without files the result is fully empty, with no leading space, so the line's text can be
  // joined without a double gap.
  EXPECT_EQ(RegistryFileMarks(e), L"");
  FileRecord missing;
  FileRecord signed_file;
  signed_file.is_file = true;
  signed_file.is_signed = true;
  FileRecord unsigned_file;
  unsigned_file.is_file = true;
  // Each file gives one mark, in list order: [x] when is_file is not set, [7] when the file is
  // there and signed, [-] when it is there but unsigned. A single space precedes the group.
  e.files = {missing, signed_file, unsigned_file};
  EXPECT_EQ(RegistryFileMarks(e), L" [x][7][-]");
  EXPECT_EQ(RegistryLine(e), L"[TAG][WHY] evil : c:\\e.exe [x][7][-] -> FOUND\n");
  e.category = 7;  // its line has no marks
  EXPECT_EQ(RegistryLine(e), L"[TAG] Software\\Run\\ c:\\e.exe:evil -> FOUND\n");
}

TEST(ReportLines, ProcessAndWindowLines) {
  // Kind 2 prints tag before tag2 and adds the module path after a colon; kinds 0 and 1 print tag2
  // first and no module. An empty tag loses its brackets as well, so no "[]" appears.
  const struct {
    std::uint32_t kind;
    const wchar_t* tag;
    const wchar_t* tag2;
    bool exists;
    bool is_signed;
    std::wstring line;
  } cases[] = {
      {2, L"DLL", L"BL", true, false, L"[DLL][BL] a.exe -- c:\\a.exe : c:\\m.dll [-] -> UNLOADED\n"},
      {2, L"DLL", L"", true, true, L"[DLL] a.exe -- c:\\a.exe : c:\\m.dll [7] -> UNLOADED\n"},
      {0, L"T1", L"T2", false, false, L"[T2][T1] a.exe -- c:\\a.exe [x] -> UNLOADED\n"},
      {1, L"", L"SVCHOST", true, false, L"[SVCHOST] a.exe -- c:\\a.exe [-] -> UNLOADED\n"},
      {0, L"T1", L"", true, true, L"[T1] a.exe -- c:\\a.exe [7] -> UNLOADED\n"},
  };
  for (const auto& c : cases) {
    ProcessEntry e;
    e.kind = c.kind;
    e.tag = c.tag;
    e.tag2 = c.tag2;
    e.name = L"a.exe";
    e.path = L"c:\\a.exe";
    // The module path is set for each row, so its absence from the lines of kinds 0 and 1 comes
    // from the kind and not from missing data.
    e.module_path = L"c:\\m.dll";
    e.exists = c.exists;
    e.is_signed = c.is_signed;
    e.status = L"UNLOADED";
    EXPECT_EQ(ProcessLine(e), c.line);
  }
  WindowEntry w;
  w.tag = L"ROGUE";
  w.name = L"r.exe";
  w.path = L"c:\\r.exe";
  w.exists = true;
  w.status = L"KILLED";
  EXPECT_EQ(WindowLine(w), L"[ROGUE] r.exe -- c:\\r.exe [-] -> KILLED\n");
}

TEST(ReportLines, ParticularFiles) {
  FileRecord file;
  // Several reasons share one pair of brackets, joined with "|".
  file.reason_tags = {L"Faked.Drv", L"Sign"};
  file.kind_text = L"FILE";
  file.name = L"a.sys";
  file.path = L"c:\\w\\a.sys";
  file.is_file = true;
  file.status = L"FOUND";
  EXPECT_EQ(ParticularFileLine(file), L"[Faked.Drv|Sign][FILE] a.sys : c:\\w\\a.sys [-] --> FOUND\n");
  FileRecord folder = file;
  // The copy keeps is_file set, yet the folder's line has no mark: the kind code decides that, not
  // the flag.
  folder.kind_code = 1;
  folder.kind_text = L"FOLDER";
  EXPECT_EQ(ParticularFileLine(folder), L"[Faked.Drv|Sign][FOLDER] a.sys : c:\\w\\a.sys --> FOUND\n");
  FileRecord replaced = file;
  // Kind code 2 swaps the name for the path, followed by ">>" and the replacement root, and drops
  // the mark. The label still comes from kind_text, which was copied as FILE.
  replaced.kind_code = 2;
  replaced.replacement_roots = {L"c:\\w"};
  EXPECT_EQ(ParticularFileLine(replaced), L"[Faked.Drv|Sign][FILE] c:\\w\\a.sys >> c:\\w --> FOUND\n");
}

TEST(ReportLines, HookLines) {
  // The index is decimal, the addresses are upper-case hex padded to eight digits: 0x1a in the
  // next check becomes 0x0000001A.
  EXPECT_EQ(SsdtHookLine(41, L"NtOpenProcess", 0x805c1234, L"evil.sys", 0xf7a01000),
            L"SSDT[41] : NtOpenProcess @ 0x805C1234 -> HOOKED (evil.sys @ 0xF7A01000)\n");
  EXPECT_EQ(ShadowHookLine(3, L"NtGdiBitBlt", L"evil.sys", 0x1a),
            L"S_SSDT[3] : NtGdiBitBlt -> HOOKED (evil.sys @ 0x0000001A)\n");
  EXPECT_EQ(InlineHookLine(L"NtClose", L"evil.sys", 0xcc), L"_INLINE_ : NtClose -> HOOKED (evil.sys @ 0x000000CC)\n");
  EXPECT_EQ(IrpHookLine(L"IRP_MJ_DEVICE_CONTROL", L"atapi.sys", L"MAJOR", L"evil.sys", 0xf8000000),
            L"IRP[IRP_MJ_DEVICE_CONTROL] : atapi.sys -> HOOKED ([MAJOR] evil.sys @ 0xF8000000)\n");
}

// Facts for a report on a machine with a single report, so file_name and report_list hold the same
// text. Fields not set here keep their defaults; the tests rely on this for the month-first date,
// the normal start and the driver that is not loaded.
ReportFacts SampleFacts(std::uint32_t mode) {
  ReportFacts f;
  f.mode = mode;
  f.version = L"8.5.1";
  f.build_date = L"Feb 12 2013";
  f.os_text = L"Windows 7 (6.1.7601 Service Pack 1) 64 bits version";
  f.user_name = L"alice";
  f.is_admin = true;
  f.time = kStamp;
  f.hosts_path = L"C:\\Windows\\system32\\drivers\\etc\\hosts";
  f.file_name = L"OXreport[1]_S_02122013_140307.txt";
  f.report_list = L"OXreport[1]_S_02122013_140307.txt";
  return f;
}

TEST(ReportLines, LineBreaksInARecordAreEscaped) {
  // A Run value's quoted command line may hold line breaks; each record stays one report line.
  const std::wstring crafted = L"c:\\a.exe\r\n[x] b\n\r\x85\u2028\u2029\t\x7F";
  // Each such character becomes its code in angle brackets, with two hex digits up to FF and four
  // above, so U+2028 becomes <2028>. Tab and 7F are escaped as well, though they break no line.
  const std::wstring escaped = L"c:\\a.exe<0D><0A>[x] b<0A><0D><85><2028><2029><09><7F>";
  EXPECT_EQ(OneLineText(crafted), escaped);
  // Accented letters are ordinary text and must come through unchanged; escaping everything beyond
  // ASCII would make such paths unreadable.
  EXPECT_EQ(OneLineText(L"C:\\Program Files\\\u00e9t\u00e9.exe"), L"C:\\Program Files\\\u00e9t\u00e9.exe");

  ScanObjects objects;
  ProcessEntry process;
  process.name = crafted;
  process.path = crafted;
  process.status = L"KILLED";
  objects.processes.push_back(process);
  WindowEntry window;
  window.name = crafted;
  window.path = crafted;
  objects.windows.push_back(window);
  RegistryEntry entry = SampleEntry(0);
  entry.value_name = crafted;
  entry.value_text = crafted;
  objects.registry_entries.push_back(entry);
  FileRecord file;
  file.name = crafted;
  file.path = crafted;
  file.reason_tags = {crafted};
  objects.particular_files.push_back(file);
  // The same record goes in a second time as a replacement, because that kind has its own layout
  // and is the one that prints the replacement roots.
  file.kind_code = 2;
  file.replacement_roots = {crafted};
  objects.particular_files.push_back(file);
  objects.external_hives.push_back(crafted);
  ReportFacts f = SampleFacts(1);
  // The path of the HOSTS file comes from the facts and not from the scan objects, so it needs the
  // crafted text separately.
  f.hosts_path = crafted;
  const std::wstring report = FormatReport(f, objects, [](std::uint32_t) { return std::wstring(L"t"); });
  for (const std::wstring& line : SplitLines(report)) {
    // The line feed is missing from this set because SplitLines has already used it up. A raw one
    // inside a record is caught by the next check: it would cut the line short of the full escaped
    // text.
    EXPECT_EQ(line.find_first_of(L"\r\x85\u2028\u2029\x7F"), std::wstring::npos) << to_utf8(line);
    if (line.find(L"c:\\a.exe") != std::wstring::npos) {
      EXPECT_NE(line.find(escaped), std::wstring::npos) << to_utf8(line);
    }
  }
  std::size_t escaped_lines = 0;
  for (std::size_t at = report.find(escaped); at != std::wstring::npos; at = report.find(escaped, at + 1)) {
    ++escaped_lines;
  }
  // The checks in the loop pass if the crafted text never reaches the report at all. This lower
  // bound on the number of escaped copies rules that out.
  EXPECT_GE(escaped_lines, 8u);
}

TEST(ReportText, WholeScanReport) {
  ScanObjects objects;
  ProcessEntry process;
  process.tag = L"BL";
  process.name = L"evil.exe";
  process.path = L"c:\\evil.exe";
  process.exists = true;
  process.status = L"KILLED";
  objects.processes.push_back(process);
  RegistryEntry entry = SampleEntry(0);
  entry.root_name = L"HKCU";
  // An empty user label leaves the backslash after the root name in place, so the line reads
  // HKCU\[...]\Run.
  entry.user_label = L"";
  objects.registry_entries.push_back(entry);
  ReportFacts f = SampleFacts(1);
  f.no_kill = true;
  f.mbr_scan = true;
  f.anti_rootkit = true;
  f.has_families = true;
  f.family_names = L"Rogue|Fake";
  // Hook lines arrive as finished text with their own line feed; the report places them under the
  // driver heading without changing them.
  f.hook_lines = InlineHookLine(L"NtClose", L"evil.sys", 0x1000);
  const std::wstring expected =
      L"Ostrivex V8.5.1 [Feb 12 2013] by the Ostrivex team\n"
      L"mail : contact@ostrivex.example\n"
      L"Feedback : http://www.ostrivex.example/feedback/\n"
      L"Website : http://www.ostrivex.example/\n"
      L"Blog : http://blog.ostrivex.example/\n"
      L"\n"
      L"Operating System : Windows 7 (6.1.7601 Service Pack 1) 64 bits version\n"
      L"Started in : Normal mode\n"
      L"User : alice [Admin rights]\n"
      L"Mode : Scan -- Date : 02/12/2013 14:03:07\n"
      L"Switches : -nokill\n"
      L"| ARK || MBR |\n"
      L"\n\u00A4\u00A4\u00A4 Bad processes : 1 \u00A4\u00A4\u00A4\n"
      L"[BL] evil.exe -- c:\\evil.exe [-] -> KILLED\n"
      L"\n\u00A4\u00A4\u00A4 Registry Entries : 1 \u00A4\u00A4\u00A4\n"
      L"[TAG][WHY] HKCU\\[...]\\Run : evil (c:\\e.exe) -> FOUND\n"
      L"\n\u00A4\u00A4\u00A4 Particular Files / Folders: \u00A4\u00A4\u00A4\n"
      L"\n\u00A4\u00A4\u00A4 Driver : [NOT LOADED] \u00A4\u00A4\u00A4\n"
      L"_INLINE_ : NtClose -> HOOKED (evil.sys @ 0x00001000)\n"
      L"\n\u00A4\u00A4\u00A4 Infection : Rogue|Fake \u00A4\u00A4\u00A4\n"
      L"\n\u00A4\u00A4\u00A4 HOSTS File: \u00A4\u00A4\u00A4\n"
      L"--> C:\\Windows\\system32\\drivers\\etc\\hosts\n\n"
      L"\n"
      L"\n\u00A4\u00A4\u00A4 MBR Check: \u00A4\u00A4\u00A4\n"
      L"\n"
      L"Finished : << OXreport[1]_S_02122013_140307.txt >>\n"
      L"OXreport[1]_S_02122013_140307.txt\n\n\n\n";
  // Comparing the full text also fixes the blank lines and the empty sections. Headings without
  // content stay, such as the one for particular files, whereas the hive heading is absent because
  // there is no external hive.
  EXPECT_EQ(FormatReport(f, objects, EnglishText), expected);
}

TEST(ReportText, HeaderVariants) {
  ScanObjects objects;
  ReportFacts f = SampleFacts(4);
  f.french = true;
  f.x64_process = true;
  // The start mode picks the text: 2 gives id 281 here and 1 gives id 280 below, while the
  // untouched default gives "Normal mode" in the whole-report test.
  f.safe_boot = 2;
  f.is_admin = false;
  f.no_driver = true;
  f.no_kill = true;
  f.check_faked = true;
  const std::wstring text = FormatReport(f, objects, IdText);
  EXPECT_EQ(text.rfind(L"Ostrivex V8.5.1 _x64_ [Feb 12 2013] <391>\n", 0), 0u);
  EXPECT_NE(text.find(L"<282> : <281>\n"), std::wstring::npos);
  EXPECT_NE(text.find(L"<283> : alice [<285>]\n"), std::wstring::npos);
  // The french flag turns the date to day first here, and the mode's name is looked up by id like
  // the other labels.
  EXPECT_NE(text.find(L"<321> : <317> -- <322> : 12/02/2013 14:03:07\n"), std::wstring::npos);
  EXPECT_NE(text.find(L"<387> : -nodriver -nokill\n"), std::wstring::npos);
  EXPECT_NE(text.find(L"\n| FAK |\n"), std::wstring::npos);

  // With these off, both the switches line and the line of flags between bars must vanish
  // completely, not stay behind empty.
  f.no_driver = f.no_kill = f.check_faked = false;
  f.safe_boot = 1;
  f.mode = 99;  // no mode name
  const std::wstring plain = FormatReport(f, objects, IdText);
  EXPECT_EQ(plain.find(L"<387>"), std::wstring::npos);
  EXPECT_EQ(plain.find(L"| "), std::wstring::npos);
  EXPECT_NE(plain.find(L"<282> : <280>\n"), std::wstring::npos);
  EXPECT_NE(plain.find(L"<321> :  -- <322>"), std::wstring::npos);
  // The heading follows the date line after a single blank line, which shows that the dropped
  // lines left no gap.
  EXPECT_NE(plain.find(L"<321> :  -- <322> : 12/02/2013 14:03:07\n\n\u00A4\u00A4\u00A4 <288>"), std::wstring::npos);
}

// The titles of the section headings in the order they appear.
std::vector<std::wstring> Headings(const std::wstring& text) {
  std::vector<std::wstring> titles;
  // The mark ends with "<", so a heading is found only if its title comes from IdText. One that
  // starts with literal text is skipped.
  const std::wstring mark = L"\n\u00A4\u00A4\u00A4 <";
  for (std::size_t at = text.find(mark); at != std::wstring::npos; at = text.find(mark, at + 1)) {
    // Steps back onto the "<" so that the title keeps its brackets. For <288> the closing bracket
    // is 4 further on, and the length is 4 + 1 = 5.
    std::size_t start = at + mark.size() - 1;
    titles.push_back(text.substr(start, text.find(L'>', start) - start + 1));
  }
  return titles;
}

// Every removal run closes its report with the check of its backups, failures named; Scan keeps
// no backups and has no such section.
TEST(ReportText, TheBackupCheckOfARemovalRunIsTheLastSection) {
  ScanObjects objects;
  // 37 backups were written and 35 verified, which leaves the two failures listed, one of each
  // fault, so that both fault texts are seen.
  objects.backup_check = {true, 37, 35, {{L"C:\\q\\Run_a0.reg", BackupFault::kDamaged},
                                         {L"C:\\q\\x.exe.vir", BackupFault::kMissing}}};
  // IdText would return the summary's id without placeholders, and the two counts would have
  // nowhere to go. This one id therefore gets a real template.
  const ReportTextFn text = [](std::uint32_t id) {
    return id == kTextBackupsSummary ? std::wstring(L"Backups: {0} written, {1} verified") : IdText(id);
  };
  for (std::uint32_t mode : {2u, 3u, 4u, 5u}) {
    const std::wstring report = FormatReport(SampleFacts(mode), objects, text);
    EXPECT_EQ(Headings(report).back(), L"<429>") << "mode " << mode;
    // The match runs on to the closing "Finished" line, so nothing can stand between the last
    // failure and the end. 433 is the text for a damaged backup, 432 the one for a missing backup.
    EXPECT_NE(report.find(L"\u00A4\u00A4\u00A4 <429>: \u00A4\u00A4\u00A4\nBackups: 37 written, 35 verified\n"
                          L"<431> (<433>) : C:\\q\\Run_a0.reg\n<431> (<432>) : C:\\q\\x.exe.vir\n\n<298> : << "),
              std::wstring::npos)
        << "mode " << mode;
  }
  objects.backup_check = BackupCheckSummary{};
  EXPECT_EQ(FormatReport(SampleFacts(1), objects, text).find(L"<429>"), std::wstring::npos);
}

TEST(ReportText, SectionOrderPerMode) {
  ScanObjects objects;
  // One hive is enough to bring up heading 386, which an empty list leaves out.
  objects.external_hives = {L"D:\\Windows\\system32\\config\\SOFTWARE"};
  const struct {
    std::uint32_t mode;
    std::vector<std::wstring> headings;
  } cases[] = {
      {1, {L"<288>", L"<289>", L"<291>", L"<292>", L"<386>", L"<296>", L"<300>", L"<297>"}},
      {2, {L"<288>", L"<289>", L"<291>", L"<292>", L"<386>", L"<296>", L"<300>", L"<297>"}},
      {3, {L"<288>", L"<289>", L"<292>", L"<386>", L"<296>", L"<300>", L"<301>"}},
      {4, {L"<288>", L"<289>", L"<292>", L"<386>", L"<296>"}},
      {5, {L"<288>", L"<289>", L"<292>", L"<386>", L"<296>"}},
      {6, {L"<288>", L"<292>", L"<386>", L"<303>", L"<296>"}},
  };
  for (const auto& c : cases) {
    ReportFacts f = SampleFacts(c.mode);
    // Families, hooks and disk text are supplied in each mode, so a section that is absent is
    // absent because of the mode and not for lack of data.
    f.has_families = true;
    f.hook_lines = L"HOOKLINE\n";
    f.mbr_text = L"\n+++++ PhysicalDrive0: disk +++++\n";
    const std::wstring text = FormatReport(f, objects, IdText);
    EXPECT_EQ(Headings(text), c.headings) << "mode " << c.mode;
    // Hooks only in Scan and Delete, right after the driver heading.
    bool hooks = c.mode == 1 || c.mode == 2;
    // Either driver state is accepted, as this test is about the hooks. Comparing with the flag
    // checks both directions: the lines must be there in modes 1 and 2 and must be missing in the
    // others.
    EXPECT_EQ(text.find(L"<293>] \u00A4\u00A4\u00A4\nHOOKLINE\n") != std::wstring::npos ||
                  text.find(L"<294>] \u00A4\u00A4\u00A4\nHOOKLINE\n") != std::wstring::npos,
              hooks)
        << "mode " << c.mode;
    // The disk text follows the same rule as the hooks, and the closing line comes directly after
    // it.
    EXPECT_EQ(text.find(L"<297>: \u00A4\u00A4\u00A4\n\n+++++ PhysicalDrive0: disk +++++\n\n<298> : << ") !=
                  std::wstring::npos,
              hooks)
        << "mode " << c.mode;
    EXPECT_NE(text.find(L"\n<298> : << OXreport[1]_S_02122013_140307.txt >>\nOXreport[1]_S_02122013_140307.txt\n\n\n\n"),
              std::wstring::npos);
    EXPECT_EQ(text.substr(text.size() - 4), L"\n\n\n\n");
  }
  // Nothing found: no hive or infection heading, but the registry count still shows 0.
  ScanObjects empty;
  const std::wstring text = FormatReport(SampleFacts(4), empty, IdText);
  EXPECT_EQ(Headings(text), (std::vector<std::wstring>{L"<288>", L"<289>", L"<292>"}));
  EXPECT_NE(text.find(L"<289> : 0 \u00A4"), std::wstring::npos);
}

// A true service table the driver did not take is said on the driver heading; nothing is said
// when the driver is not loaded or took it.
TEST(ReportText, DriverHeadingSaysWhenTheTrueTableWasRefused) {
  ScanObjects objects;
  struct Case {
    bool loaded, refused;
    const wchar_t* heading;
  };
  const Case cases[] = {
      {true, true, L"<292> : [<293>] <397> \u00A4\u00A4\u00A4\n"},
      {true, false, L"<292> : [<293>] \u00A4\u00A4\u00A4\n"},
      {false, true, L"<292> : [<294>] \u00A4\u00A4\u00A4\n"},
  };
  for (const Case& c : cases) {
    ReportFacts f = SampleFacts(1);
    f.driver_loaded = c.loaded;
    f.true_table_refused = c.refused;
    // The text searched for runs to the end of the heading line, so a stray refusal note would
    // break the match in the rows that expect none.
    EXPECT_NE(FormatReport(f, objects, IdText).find(c.heading), std::wstring::npos) << c.loaded << c.refused;
  }
}

TEST(ReportText, HostsSectionOfTheHostsFix) {
  ScanObjects objects;
  ReportFacts f = SampleFacts(3);
  // text_a goes under the first HOSTS heading and text_b under the second. Neither ends with a
  // line feed; the report adds it.
  f.text_a = L"127.0.0.1\tlocalhost";
  f.text_b = L"B";
  const std::wstring text = FormatReport(f, objects, IdText);
  EXPECT_NE(text.find(L"\n\u00A4\u00A4\u00A4 <300>: \u00A4\u00A4\u00A4\n--> C:\\Windows\\system32\\drivers\\etc\\hosts\n\n"
                      L"127.0.0.1\tlocalhost\n\n\u00A4\u00A4\u00A4 <301>: \u00A4\u00A4\u00A4\nB\n"),
            std::wstring::npos);

  // The copy of the replaced file is named under the path; a Scan never names one.
  f.hosts_backup = L"C:\\Users\\u\\Desktop\\OX_Quarantine\\hosts_backup(1).txt";
  EXPECT_NE(FormatReport(f, objects, IdText)
                .find(L"--> C:\\Windows\\system32\\drivers\\etc\\hosts\nBackup : "
                      L"C:\\Users\\u\\Desktop\\OX_Quarantine\\hosts_backup(1).txt\n\n127.0.0.1\tlocalhost\n"),
            std::wstring::npos);
  EXPECT_EQ(FormatReport(SampleFacts(1), objects, IdText).find(L"Backup : "), std::wstring::npos);
  // The check before this one passes simply because no backup is set. This one sets it, which
  // proves that the mode suppresses the line.
  ReportFacts scan = SampleFacts(1);
  scan.hosts_backup = f.hosts_backup;
  EXPECT_EQ(FormatReport(scan, objects, IdText).find(L"Backup : "), std::wstring::npos);
}

TEST(ReportText, ShortcutSection) {
  ScanObjects objects;
  // r refers into objects, so the changes made to it further down show in the second FormatReport
  // call.
  ShortcutResults& r = objects.shortcut_results;
  // The values are successes, failures and items that already existed. The 9 appears nowhere in
  // the expected lines, since the third count is printed for the backup alone.
  r.counters[kShortcutDesktop] = {3, 1, 9};
  r.counters[kShortcutLocalDrives] = {7, 0, 0};
  r.counters[kShortcutFavorites] = {2, 2, 0};
  // The drive type is printed in hex without padding, so 0x2 stays 0x2. The last flag chooses
  // between "Restored" and "Skipped".
  r.drives = {{0x12, L"C:", L"FIXED", true}, {0x2, L"E:", L"REMOVABLE", false}};
  ReportFacts f = SampleFacts(6);
  std::wstring text = FormatReport(f, objects, IdText);
  const std::wstring expected_lines =
      L"\n\u00A4\u00A4\u00A4 <303>: \u00A4\u00A4\u00A4\n"
      L"<304>: Success 3 / Fail 1\n<305>: Success 0 / Fail 0\n<306>: Success 0 / Fail 0\n"
      L"<307>: Success 0 / Fail 0\n<314>: Success 0 / Fail 0\n<308>: Success 0 / Fail 0\n"
      L"<309>: Success 2 / Fail 2\n<311>: Success 0 / Fail 0\n<312>: Success 0 / Fail 0\n"
      L"<313>: Success 0 / Fail 0\n<310>: Success 7 / Fail 0\n"
      L"<315>: [NOT FOUND]\n\n<316>:\n"
      L"[C:] FIXED -- 0x12 --> Restored\n[E:] REMOVABLE -- 0x2 --> Skipped\n";
  EXPECT_NE(text.find(expected_lines), std::wstring::npos);
  // Once a backup is found, its line changes from [NOT FOUND] to [FOUND] with the three counts;
  // before that the counts are not shown.
  r.backup_found = true;
  r.counters[kShortcutBackup] = {4, 5, 6};
  text = FormatReport(f, objects, IdText);
  EXPECT_NE(text.find(L"<315>: [FOUND] Success 4 / Fail 5 / Exists 6\n\n<316>:\n"), std::wstring::npos);
}

TEST(ReportLinks, PurgeKeepsOnlyTheMakersLines) {
  const std::vector<std::wstring> kept = KeptLinkPrefixes();
  const struct {
    const wchar_t* line;
    const wchar_t* purged;
  } cases[] = {
      {L"[RUN] http://evil.example/a http://b", L"[RUN] hxxp://evil.example/a hxxp://b"},
      {L"httphttp https://x", L"hxxphxxp hxxps://x"},
      {L"HTTP://upper", L"HTTP://upper"},  // the match is exact
      {L"no link", L"no link"},
      {L"", L""},
      {L"htt", L"htt"},
      {L"Feedback : http://www.ostrivex.example/feedback/ http://evil.example",
       L"Feedback : http://www.ostrivex.example/feedback/ http://evil.example"},
      {L"Blog : http://blog.ostrivex.example/", L"Blog : http://blog.ostrivex.example/"},
      {L"see http://forum.ostrivex.example/index.php?t=1", L"see http://forum.ostrivex.example/index.php?t=1"},
      {L"a http://forum.ostrivex.examplexyz/", L"a http://forum.ostrivex.examplexyz/"},
      {L"a http://ostrivex.example.evil/", L"a hxxp://ostrivex.example.evil/"},
  };
  // PurgeLine decides per line, not per link: a kept prefix anywhere in it leaves the whole line
  // as it is. Otherwise each lower-case "http" is rewritten, also inside "https" and where two
  // stand side by side.
  for (const auto& c : cases) EXPECT_EQ(PurgeLine(c.line, kept), c.purged) << c.line;
  EXPECT_EQ(kept.size(), 4u);
  // The text is split and joined again, so CR LF becomes a plain line feed, blank lines survive
  // and the last line gains an ending. Empty text stays empty and gains none.
  EXPECT_EQ(PurgeReportText(L"a http://x\r\nWebsite : http://www.ostrivex.example/\r\n\r\nlast"),
            L"a hxxp://x\nWebsite : http://www.ostrivex.example/\n\nlast\n");
  EXPECT_EQ(PurgeReportText(L""), L"");
}

TEST(ReportFile, EncodingHasMarkUtf8AndCrLf) {
  // The file starts with the UTF-8 byte order mark, and a lone line feed becomes CR LF. A pair
  // that is already complete is not doubled. Empty text still yields the three bytes of the mark.
  EXPECT_EQ(EncodeReportText(L"\u00A4 a\nb\r\n"), std::string("\xEF\xBB\xBF\xC2\xA4 a\r\nb\r\n"));
  EXPECT_EQ(EncodeReportText(L""), std::string("\xEF\xBB\xBF"));
}

TEST(ReportFile, CurrentReportIsTheLastRecord) {
  // A missing list and an empty one both give an empty path, so the caller needs no check of its
  // own before asking.
  EXPECT_EQ(CurrentReportPath(nullptr), L"");
  ReportList list;
  EXPECT_EQ(CurrentReportPath(&list), L"");
  FileRecord first;
  first.path = L"C:\\a.txt";
  FileRecord second;
  second.path = L"C:\\b.txt";
  list.records = {first, second};
  EXPECT_EQ(CurrentReportPath(&list), L"C:\\b.txt");
}

}  // namespace
