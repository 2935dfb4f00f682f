/*
 * Turns the facts and finds of a run into the report text, and handles the names and links of
 * reports. FormatReport starts with Header and adds sections in a fixed order, the mode deciding
 * which; the line functions give one finished line per record, and titles come from the text
 * callback by number. Lines end in a bare "\n" until EncodeReportText makes the bytes for the
 * file. Report names run both ways: ReportFileName builds one, and ReportNumberOf reads its number
 * back through MatchPattern. No function here keeps state between calls.
 */
#include "report/report_format.h"

#include <cwchar>
#include <cwctype>

#include "platform/string_ids.h"
#include "platform/text.h"
#include "report/backup_check.h"
#include "report/maker_links.h"
#include "report/registry_category.h"

namespace {

constexpr const wchar_t* kCurrency = L"\u00A4\u00A4\u00A4";

std::wstring Dec(long long value) { return std::to_wstring(value); }

// "%02d": at least two digits (a four-digit year stays whole).
std::wstring Two(int value) {
  std::wstring digits = std::to_wstring(value);
  if (value >= 0 && digits.size() < 2) digits.insert(0, 1, L'0');
  return digits;
}

// Digits come off the low end and are put in front; width pads with zeros but never cuts.
// Hex(0x1F, true, 8) gives "0x0000001F".
std::wstring Hex(std::uint32_t value, bool upper, std::size_t width) {
  const wchar_t* digits = upper ? L"0123456789ABCDEF" : L"0123456789abcdef";
  std::wstring out;
  // The loop runs once before its test, so zero still yields a digit: "0x0".
  do {
    out.insert(out.begin(), digits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  if (out.size() < width) out.insert(0, width - out.size(), L'0');
  return L"0x" + out;
}

std::wstring Address(std::uint32_t value) { return Hex(value, true, 8); }

// Section headings.
std::wstring CountHeading(const std::wstring& title, std::size_t count) {
  return std::wstring(L"\n") + kCurrency + L" " + title + L" : " + Dec(static_cast<long long>(count)) + L" " +
         kCurrency + L"\n";
}
std::wstring TitleHeading(const std::wstring& title) {
  return std::wstring(L"\n") + kCurrency + L" " + title + L": " + kCurrency + L"\n";
}
std::wstring StateHeading(const std::wstring& title, const std::wstring& state, const std::wstring& rest) {
  return std::wstring(L"\n") + kCurrency + L" " + title + L" : [" + state + L"]" + rest + L" " + kCurrency + L"\n";
}
std::wstring ValueHeading(const std::wstring& title, const std::wstring& value) {
  return std::wstring(L"\n") + kCurrency + L" " + title + L" : " + value + L" " + kCurrency + L"\n";
}

std::wstring Bracket(const std::wstring& text) { return L"[" + text + L"]"; }

// A record's line: its fields may hold line breaks taken from the registry or a command line.
std::wstring RecordLine(const std::wstring& body) { return OneLineText(body) + L"\n"; }

std::wstring JoinTags(const std::vector<std::wstring>& tags) {
  std::wstring out;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (i > 0) out += L"|";
    out += tags[i];
  }
  return out;
}

// The text numbers do not follow the mode numbers (mode 1 is text 287, mode 2 is 286), so they are
// listed one by one. An unknown mode has an empty name.
std::wstring ModeName(std::uint32_t mode, const ReportTextFn& text) {
  switch (mode) {
    case 1: return text(287);
    case 2: return text(286);
    case 3: return text(290);
    case 4: return text(317);
    case 5: return text(318);
    case 6: return text(302);
    default: return std::wstring();
  }
}

std::wstring Header(const ReportFacts& f, const ReportTextFn& text) {
  std::wstring out = L"Ostrivex V" + f.version + (f.x64_process ? L" _x64_" : L"") + L" [" + f.build_date + L"] " +
                     text(391) + L"\n";
  out += text(275) + L" : " + kContactAddress + L"\n";
  out += text(276) + L" : " + text(390) + L"\n";
  out += text(388) + L" : " + text(333) + L"\n";
  out += text(277) + L" : " + kBlogAddress + L"\n\n";
  out += text(278) + L" : " + f.os_text + L"\n";
  std::uint32_t boot = f.safe_boot == 1 ? 280 : (f.safe_boot == 2 ? 281 : 279);
  out += text(282) + L" : " + text(boot) + L"\n";
  out += text(283) + L" : " + f.user_name + L" [" + text(f.is_admin ? 284 : 285) + L"]\n";
  const ReportStamp& t = f.time;
  // Day 5 of month 3 is "05/03" when french is set and "03/05" otherwise.
  std::wstring date = f.french ? Two(t.day) + L"/" + Two(t.month) : Two(t.month) + L"/" + Two(t.day);
  date += L"/" + Two(t.year) + L" " + Two(t.hour) + L":" + Two(t.minute) + L":" + Two(t.second);
  out += text(321) + L" : " + ModeName(f.mode, text) + L" -- " + text(322) + L" : " + date + L"\n";
  if (f.no_driver || f.no_kill) {
    out += text(387) + L" :";
    if (f.no_driver) out += L" -nodriver";
    if (f.no_kill) out += L" -nokill";
    out += L"\n";
  }
  if (f.anti_rootkit) out += L"| ARK |";
  if (f.check_faked) out += L"| FAK |";
  if (f.mbr_scan) out += L"| MBR |";
  // The line is ended only when a marker was written, so a run without markers gets no blank line.
  if (f.anti_rootkit || f.check_faked || f.mbr_scan) out += L"\n";
  return out;
}

// The shortcut counters in the order the report prints them, with their titles.
struct ShortcutLine {
  std::uint32_t text_id;
  ShortcutFolder folder;
};
// The print order differs from that of the text numbers: 314 comes between 307 and 308. Each row
// therefore names both its title and its counter.
constexpr ShortcutLine kShortcutLines[] = {
    {304, kShortcutDesktop},   {305, kShortcutQuickLaunch}, {306, kShortcutPrograms},   {307, kShortcutStartMenu},
    {314, kShortcutUserFolder}, {308, kShortcutDocuments},   {309, kShortcutFavorites},  {311, kShortcutPictures},
    {312, kShortcutMusic},     {313, kShortcutVideos},      {310, kShortcutLocalDrives},
};

std::wstring ShortcutSection(const ShortcutResults& results, const ReportTextFn& text) {
  std::wstring out = TitleHeading(text(303));
  for (const ShortcutLine& line : kShortcutLines) {
    const CounterTriple& c = results.counters[line.folder];
    out += text(line.text_id) + L": Success " + Dec(c.success) + L" / Fail " + Dec(c.fail) + L"\n";
  }
  const CounterTriple& backup = results.counters[kShortcutBackup];
  if (results.backup_found) {
    out += text(315) + L": [FOUND] Success " + Dec(backup.success) + L" / Fail " + Dec(backup.fail) + L" / Exists " +
           Dec(backup.third) + L"\n\n";
  } else {
    out += text(315) + L": [NOT FOUND]\n\n";
  }
  out += text(316) + L":\n";
  for (const DriveEntry& drive : results.drives) {
    out += Bracket(drive.name) + L" " + drive.kind + L" -- " + Hex(drive.attributes, false, 0) +
           (drive.restored ? L" --> Restored\n" : L" --> Skipped\n");
  }
  return out;
}

}  // namespace

// Compares position by position: '^' takes A-Z, '!' a-z, '%' A-Z or a digit, '#' a digit, and
// other characters match themselves without regard to case. Unlike in a file mask, '*' stands for
// exactly one character.
bool MatchPattern(std::wstring_view text, std::wstring_view pattern) {
  std::size_t i = 0;
  for (; i < text.size() && i < pattern.size(); ++i) {
    wchar_t p = pattern[i];
    wchar_t c = text[i];
    bool ok = true;
    switch (p) {
      // Accepts whatever is left, but the loop only gets here while text remains: "OXreport[1]"
      // fails against "OXreport[#]$", as nothing follows the bracket.
      case L'$': return true;
      case L'^': ok = c >= L'A' && c <= L'Z'; break;
      case L'!': ok = c >= L'a' && c <= L'z'; break;
      case L'%': ok = (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9'); break;
      case L'#': ok = c >= L'0' && c <= L'9'; break;
      case L'*': break;
      default: ok = std::towlower(static_cast<wint_t>(c)) == std::towlower(static_cast<wint_t>(p)); break;
    }
    if (!ok) return false;
  }
  return text.size() == pattern.size();
}

// Index 9 is the first place after "OXreport[". For "OXreport[27]_D" the first pattern fails on
// '7' where it wants ']', and the second gives 2 * 10 + 7 = 27. Three digits fit neither pattern
// and give -1, like a foreign name.
int ReportNumberOf(std::wstring_view name) {
  if (MatchPattern(name, L"OXreport[#]$")) return name[9] - L'0';
  if (MatchPattern(name, L"OXreport[##]$")) return (name[9] - L'0') * 10 + (name[10] - L'0');
  return -1;
}

int NextReportNumberOf(const std::vector<std::wstring>& names) {
  // Starting from 0 makes the first number 1 and lets the -1 of other names drop out. Gaps are not
  // filled: 1 and 7 lead to 8.
  int largest = 0;
  for (const std::wstring& name : names) {
    int number = ReportNumberOf(name);
    if (number > largest) largest = number;
  }
  return largest + 1;
}

std::wstring ListReportsOf(const std::vector<std::wstring>& names) {
  std::wstring out;
  int written = 0;
  int since_break = 0;
  for (const std::wstring& name : names) {
    if (ReportNumberOf(name) == -1) continue;
    if (written > 0) out += L" ; ";
    // The break is put in just before a sixth name, after its separator, so a list of exactly five
    // ends without one.
    if (since_break == 5) {
      out += L"\n";
      since_break = 0;
    }
    out += name;
    ++written;
    ++since_break;
  }
  return out;
}

std::wstring ReportKindLetters(int kind) {
  switch (kind) {
    case kReportScan: return L"S";
    case kReportDelete: return L"D";
    case kReportHosts: return L"H";
    case kReportProxy: return L"PR";
    case kReportDns: return L"DN";
    case kReportShortcuts: return L"SC";
    default: return std::wstring();
  }
}

// A scan numbered 3 starts "OXreport[3]_S_", and the date and time follow as bare digits with an
// underscore between them. The part up to the closing bracket must stay in step with the patterns
// in ReportNumberOf, or new reports would be neither counted nor listed.
std::wstring ReportFileName(int number, int kind, const ReportStamp& t, bool french) {
  std::wstring stamp = french ? Two(t.day) + Two(t.month) : Two(t.month) + Two(t.day);
  stamp += Two(t.year) + L"_" + Two(t.hour) + Two(t.minute) + Two(t.second);
  std::wstring name = L"OXreport[" + Dec(number) + L"]_" + ReportKindLetters(kind) + L"_" + stamp + L".txt";
  if (name.size() > 259) name.resize(259);
  return name;
}

std::wstring ErrorStatusText(std::uint32_t code) {
  wchar_t text[32];
  std::swprintf(text, 32, L"ERROR [0x%x]", static_cast<unsigned>(code));
  return text;
}

// Writes each character that could break the line as its hex code: "a", CR, LF, "b" becomes
// "a<0D><0A>b", and U+2028 becomes "<2028>". A tab is below 0x20 and turns into "<09>".
std::wstring OneLineText(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    const bool breaks = c < 0x20 || c == 0x7F || c == 0x85 || c == 0x2028 || c == 0x2029;
    if (!breaks) {
      out.push_back(c);
      continue;
    }
    std::wstring hex = Hex(static_cast<std::uint32_t>(c), true, 2);
    out += L"<" + hex.substr(2) + L">";
  }
  return out;
}

std::wstring SpacedMark(bool exists, bool is_signed) { return std::wstring(L" ") + ReportMark(exists, is_signed); }

std::wstring RegistryFileMarks(const RegistryEntry& entry) {
  if (entry.files.empty()) return std::wstring();
  std::wstring out = L" ";
  for (const FileRecord& file : entry.files) out += ReportMark(file.is_file, file.is_signed);
  return out;
}

std::wstring WindowLine(const WindowEntry& e) {
  return RecordLine(Bracket(e.tag) + L" " + e.name + L" -- " + e.path + SpacedMark(e.exists, e.is_signed) + L" -> " +
                    e.status);
}

std::wstring ProcessLine(const ProcessEntry& e) {
  std::wstring mark = SpacedMark(e.exists, e.is_signed);
  std::wstring tags;
  std::wstring body = e.name + L" -- " + e.path;
  // The tag order depends on the kind. With tag A and tag2 B, kind 2 prints "[A][B]" and adds the
  // module path; other kinds print "[B][A]". An empty tag2 prints nothing, but with both empty the
  // line still starts with "[]".
  if (e.kind == 2) {
    tags = e.tag2.empty() ? Bracket(e.tag) : Bracket(e.tag) + Bracket(e.tag2);
    body += L" : " + e.module_path;
  } else if (e.tag2.empty()) {
    tags = Bracket(e.tag);
  } else {
    tags = e.tag.empty() ? Bracket(e.tag2) : Bracket(e.tag2) + Bracket(e.tag);
  }
  return RecordLine(tags + L" " + body + mark + L" -> " + e.status);
}

namespace {

// The category picks the layout, and the shared parts are built first. The result has no line end:
// RegistryLine passes it through RecordLine, which escapes breaks within the fields and adds the
// final one.
std::wstring RegistryLineBody(const RegistryEntry& e) {
  const std::wstring marks = RegistryFileMarks(e);
  const std::wstring tail = marks + L" -> " + e.status;
  const std::wstring tag_reason = Bracket(e.tag) + Bracket(e.reason_text) + L" ";
  const std::wstring key = e.root_name + L"\\" + e.user_label + L"[...]" + e.key_signature;
  switch (e.category) {
    case kCategoryService:
    case kCategoryScreenSaver:
    case kCategoryGuidSubkeyList: return tag_reason + key + L" (" + e.value_text + L")" + tail;
    case kCategoryTask: return tag_reason + e.value_name + L" : " + e.value_text + tail;
    case kCategoryStartupProgram:
    case kCategoryStartupShortcut:
      return tag_reason + e.value_name + L" @" + e.user_label + L" : " + e.value_text + tail;
    case kCategoryProxyFirefox:
      // The only layout with the whole key_path and without file marks; value_text comes before
      // value_name here.
      return Bracket(e.tag) + L" " + e.key_path + L"\\ " + e.value_text + L":" + e.value_name + L" -> " + e.status;
    case kCategoryHiddenService: return tag_reason + key + L"\\" + e.value_name + L" (" + e.value_text + L")" + tail;
    case kCategoryProxyIe: case kCategoryDns: case kCategoryIfeo: case kCategoryPolicy: case kCategoryHijack:
    case kCategoryStartMenu: case kCategoryDesktopIcon: case kCategoryWallpaper: case kCategoryShellSpawn:
    case kCategoryFileAssociation: case kCategoryMissingValue: case kCategoryMissingKey: case kCategorySafeBoot:
    case kCategoryGuidValueList: case kCategoryOldShortLine:
      return Bracket(e.tag) + L" " + key + L" : " + e.value_name + L" (" + e.value_text + L")" + tail;
    default:
      // The external flag is looked at only for categories without a case above. Such a line moves
      // user_label out of the key and in front of it: label "X" and root "R" give "[ON_X]R[...]".
      if (e.external) {
        return tag_reason + L"[ON_" + e.user_label + L"]" + e.root_name + L"[...]" + e.key_signature + L" : " +
               e.value_name + L" (" + e.value_text + L")" + tail;
      }
      return tag_reason + key + L" : " + e.value_name + L" (" + e.value_text + L")" + tail;
  }
}

}  // namespace

std::wstring RegistryLine(const RegistryEntry& e) { return RecordLine(RegistryLineBody(e)); }

std::wstring ParticularFileLine(const FileRecord& r) {
  std::wstring head = Bracket(JoinTags(r.reason_tags)) + Bracket(r.kind_text) + L" ";
  if (r.kind_code == 2) {
    // The record carries no path of its own for a replacement; the first place a clean copy may
    // come from stands for it.
    std::wstring replacement = r.replacement_roots.empty() ? std::wstring() : r.replacement_roots.front();
    return RecordLine(head + r.path + L" >> " + replacement + L" --> " + r.status);
  }
  std::wstring mark = r.kind_code == 0 ? SpacedMark(r.is_file, r.is_signed) : std::wstring();
  return RecordLine(head + r.name + L" : " + r.path + mark + L" --> " + r.status);
}

// Prints true_address before the arrow and the hooking module with its own address after it, each
// address as at least eight upper-case digits, so 0x1234 reads 0x00001234.
std::wstring SsdtHookLine(std::int32_t index, const std::wstring& function, std::uint32_t true_address,
                          const std::wstring& module, std::uint32_t address) {
  return L"SSDT[" + Dec(index) + L"] : " + function + L" @ " + Address(true_address) + L" -> HOOKED (" + module +
         L" @ " + Address(address) + L")\n";
}

std::wstring ShadowHookLine(std::int32_t index, const std::wstring& function, const std::wstring& module,
                            std::uint32_t address) {
  return L"S_SSDT[" + Dec(index) + L"] : " + function + L" -> HOOKED (" + module + L" @ " + Address(address) + L")\n";
}

std::wstring InlineHookLine(const std::wstring& function, const std::wstring& module, std::uint32_t target) {
  return L"_INLINE_ : " + function + L" -> HOOKED (" + module + L" @ " + Address(target) + L")\n";
}

std::wstring IrpHookLine(const std::wstring& irp_function, const std::wstring& port_module,
                         const std::wstring& hook_type, const std::wstring& handler_module,
                         std::uint32_t handler_address) {
  return L"IRP[" + irp_function + L"] : " + port_module + L" -> HOOKED ([" + hook_type + L"] " + handler_module +
         L" @ " + Address(handler_address) + L")\n";
}

// Registry entries appear in modes 1 to 5, files, hooks and the MBR text in 1 and 2, shortcuts in
// 6 and the HOSTS part in 1 to 3. Processes, the driver state and the closing lines appear in
// every mode. file_name and report_list are printed at the end, so the caller sets them first, as
// WriteReportFile does.
std::wstring FormatReport(const ReportFacts& f, const ScanObjects& objects, const ReportTextFn& text) {
  const std::uint32_t mode = f.mode;
  const bool scan_or_delete = mode == 1 || mode == 2;
  std::wstring out = Header(f, text);

  out += CountHeading(text(288), objects.processes.size());
  for (const WindowEntry& e : objects.windows) out += WindowLine(e);
  for (const ProcessEntry& e : objects.processes) out += ProcessLine(e);

  if (mode >= 1 && mode <= 5) {
    out += CountHeading(text(289), objects.registry_entries.size());
    for (const RegistryEntry& e : objects.registry_entries) out += RegistryLine(e);
  }
  if (scan_or_delete) {
    out += TitleHeading(text(291));
    for (const FileRecord& r : objects.particular_files) out += ParticularFileLine(r);
  }
  // The refusal note needs both flags: with the driver not loaded, true_table_refused is ignored.
  out += StateHeading(text(292), text(f.driver_loaded ? 293 : 294),
                      f.driver_loaded && f.true_table_refused ? L" " + text(kTextTrueTableRefused) : std::wstring());
  // Goes in unchanged, so it must bring its own line ends, as the hook line functions do.
  if (scan_or_delete) out += f.hook_lines;
  if (!objects.external_hives.empty()) {
    out += TitleHeading(text(386));
    for (const std::wstring& path : objects.external_hives) out += RecordLine(L"-> " + path);
  }
  if (mode == 6) out += ShortcutSection(objects.shortcut_results, text);
  if (f.has_families) out += ValueHeading(text(296), f.family_names);
  if (mode >= 1 && mode <= 3) {
    out += TitleHeading(text(300));
    out += L"--> " + OneLineText(f.hosts_path) + L"\n";
    if (mode == 3 && !f.hosts_backup.empty()) out += L"Backup : " + OneLineText(f.hosts_backup) + L"\n";
    out += L"\n";
    // Not put through OneLineText as the paths are: that would turn line ends in the text into
    // "<0A>".
    out += f.text_a + L"\n";
    if (mode == 3) {
      out += TitleHeading(text(301));
      out += f.text_b + L"\n";
    }
  }
  if (scan_or_delete) {
    out += TitleHeading(text(297));
    out += f.mbr_text;
  }
  // Last: whether every way back the run kept can still be taken.
  if (objects.backup_check.ran) {
    out += TitleHeading(text(kTextBackupsTitle));
    out += FormatBackupCheckSection(objects.backup_check, text);
  }
  out += L"\n" + text(298) + L" : << " + f.file_name + L" >>\n";
  out += f.report_list + L"\n\n\n\n";
  return out;
}

std::string EncodeReportText(const std::wstring& text) {
  std::string out = "\xEF\xBB\xBF";
  std::string utf8 = to_utf8(text);
  out.reserve(out.size() + utf8.size() + utf8.size() / 16);
  char previous = 0;
  // Going byte by byte works because UTF-8 never uses the values of CR or LF inside a longer
  // sequence. Input of "a\nb\r\nc" comes out as "a\r\nb\r\nc".
  for (char c : utf8) {
    // Texts taken from elsewhere (a HOSTS file) may already end their lines with CR LF.
    if (c == '\n' && previous != '\r') out += '\r';
    out += c;
    previous = c;
  }
  return out;
}

std::wstring PurgeLine(const std::wstring& line, const std::vector<std::wstring>& kept_prefixes) {
  for (const std::wstring& prefix : kept_prefixes) {
    // An empty prefix would be found in every line and switch the purge off, so it is skipped. The
    // others count wherever they stand in the line, and one hit keeps the whole line, other links
    // included.
    if (!prefix.empty() && line.find(prefix) != std::wstring::npos) return line;
  }
  std::wstring out = line;
  // Only the two t's change, so "https" becomes "hxxps" and the length stays the same; the search
  // can go on in the same string from at + 1.
  for (std::size_t at = out.find(L"http"); at != std::wstring::npos; at = out.find(L"http", at + 1)) {
    out[at + 1] = L'x';
    out[at + 2] = L'x';
  }
  return out;
}

std::vector<std::wstring> KeptLinkPrefixes() {
  std::vector<std::wstring> prefixes;
  for (const wchar_t* prefix : kKeptLinkPrefixes) prefixes.emplace_back(prefix);
  return prefixes;
}
