/*
 * Turns the record of a run's changes into lines of JSON text and reads such text back. The Format
 * functions build one JSON object each and pass it through Line, while ParseManifest splits the
 * bytes at line feeds and hangs outcome and after lines on the item with the same sequence number,
 * so an item's line has to come before them. Writing and reading mirror each other: a key left out
 * on writing reads back as the default. The remaining functions build, check and rank manifest
 * file names and convert bytes to hexadecimal. No function here touches a file; callers hand in
 * the bytes and the names.
 */
#include "report/run_manifest.h"

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <nlohmann/json.hpp>

#include "platform/text.h"

using Json = nlohmann::json;

namespace {

// Written into each header, and ReadHeader refuses a header with another number.
constexpr std::uint32_t kFormat = 1;
// A line longer than this is no line the program wrote (a path of 32,767 units as code units
// is about 200 KB): it is skipped unread.
constexpr std::size_t kMaxLineSize = 4u << 20;
constexpr std::wstring_view kNamePrefix = L"OX_Run_";
constexpr std::wstring_view kNameExtension = L".jsonl";
constexpr std::size_t kStampSize = 15;  // YYYYMMDD-HHMMSS

// One row ties a kind to its spelling in the file. The spelling is part of the file format: change
// one and the items already written under it become bad lines.
struct KindName {
  ManifestKind kind;
  const char* name;
};
constexpr KindName kKindNames[] = {
    {ManifestKind::kRegValue, "reg-value"}, {ManifestKind::kRegKey, "reg-key"},
    {ManifestKind::kRegReplace, "reg-replace"}, {ManifestKind::kHive, "hive"},
    {ManifestKind::kFile, "file"}, {ManifestKind::kTask, "task"},
    {ManifestKind::kHosts, "hosts"}, {ManifestKind::kPrefs, "prefs"},
    {ManifestKind::kHiveFile, "hive-file"}, {ManifestKind::kKeySecurity, "key-security"},
    {ManifestKind::kFileSecurity, "file-security"},
};

// True when every code unit is a character UTF-8 carries: no surrogate outside a high-low pair
// (where wchar_t is 16 bits; where it is 32 bits, none at all) and nothing past U+10FFFF.
bool PlainText(const std::wstring& text) {
  // The index moves on by two over a pair, so its low half is not judged again as a lone
  // surrogate. With 16-bit units D83D DE00 passes, while D83D at the end of the text or before a
  // letter fails.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto code = static_cast<std::uint32_t>(text[i]);
    if (code > 0x10FFFF) return false;
    if (code < 0xD800 || code >= 0xE000) continue;
    const bool paired = sizeof(wchar_t) == 2 && code < 0xDC00 && i + 1 < text.size() &&
                        static_cast<std::uint32_t>(text[i + 1]) >= 0xDC00 &&
                        static_cast<std::uint32_t>(text[i + 1]) < 0xE000;
    if (!paired) return false;
    ++i;
  }
  return true;
}

// A text as UTF-8 when that reads back as the very same code units, else the units themselves.
Json TextValue(const std::wstring& text) {
  if (PlainText(text)) return Json(to_utf8(text));
  Json units = Json::array();
  // A lone D800 becomes {"units":[55296]}. The text is stored as plain numbers, so no conversion
  // can alter it.
  for (wchar_t c : text) units.push_back(static_cast<std::uint32_t>(c));
  return Json{{"units", units}};
}

// Reads what TextValue wrote; false for anything else (a missing key reads as empty text).
bool ReadText(const Json& object, const char* key, std::wstring& text) {
  text.clear();
  auto found = object.find(key);
  // FormatManifestItem writes just the keys that belong to the item's kind, so a missing key is
  // normal and ReadItem can ask for every key whatever the kind.
  if (found == object.end()) return true;
  if (found->is_string()) {
    const std::string& utf8 = found->get_ref<const std::string&>();
    text = from_utf8(utf8.data(), utf8.size());
    return true;
  }
  if (!found->is_object()) return false;
  auto units = found->find("units");
  if (units == found->end() || !units->is_array()) return false;
  text.reserve(units->size());
  for (const Json& unit : *units) {
    // The JSON parser marks a whole number without a sign as unsigned, so this turns away -1 and
    // 1.5 as well as strings.
    if (!unit.is_number_unsigned()) return false;
    const std::uint64_t code = unit.get<std::uint64_t>();
    // A unit beyond the range of wchar_t would be cut to another character by the cast below, so
    // the whole text is refused instead.
    if (code > static_cast<std::uint64_t>(WCHAR_MAX)) return false;
    text.push_back(static_cast<wchar_t>(code));
  }
  return true;
}

// Reads an unsigned number, with a missing key giving 0 and success. A caller that needs the key
// to be there must test for it, as ReadItem does by refusing sequence number 0.
template <typename Number>
bool ReadNumber(const Json& object, const char* key, Number& number) {
  number = 0;
  auto found = object.find(key);
  if (found == object.end()) return true;
  if (!found->is_number_unsigned()) return false;
  const std::uint64_t value = found->get<std::uint64_t>();
  // The right side is the largest value of the target type. For a 32-bit field 4294967295 passes
  // and 4294967296 fails, where the cast alone would have turned it into 0.
  if (value > static_cast<std::uint64_t>(static_cast<Number>(~Number(0)))) return false;
  number = static_cast<Number>(value);
  return true;
}

// The index is the value of ManifestHiveEdit, so the order must follow the enum. The empty first
// entry stands for no edit, and the reader's loop starts at 1 to keep it from matching.
constexpr const char* kHiveEditNames[] = {"", "key", "value", "replace"};
// Indexed by ManifestOutcomeState in the same way. The complete state has no name because it is
// expressed by leaving the key out.
constexpr const char* kStateNames[] = {"", "partial", "pending"};

// The hive entry of a kHive item; a missing "entry" reads as none.
bool ReadHiveEntry(const Json& object, ManifestItem& item) {
  auto entry = object.find("entry");
  if (entry == object.end()) return true;
  if (!entry->is_object()) return false;
  auto edit = entry->find("edit");
  if (edit == entry->end() || !edit->is_string()) return false;
  for (std::uint32_t i = 1; i < std::size(kHiveEditNames); ++i) {
    // An unknown edit name matches no entry and leaves hive_edit at kNone, which the return below
    // reports as failure. This relies on the item coming in freshly made.
    if (*edit == kHiveEditNames[i]) item.hive_edit = static_cast<ManifestHiveEdit>(i);
  }
  return item.hive_edit != ManifestHiveEdit::kNone && ReadText(*entry, "key", item.hive_entry_key) &&
         ReadText(*entry, "name", item.hive_entry_name);
}

// An outcome's state; a missing "state" reads as complete, an unknown one fails.
bool ReadState(const Json& object, ManifestOutcomeState& state) {
  state = ManifestOutcomeState::kComplete;
  auto found = object.find("state");
  if (found == object.end()) return true;
  if (!found->is_string()) return false;
  for (std::uint32_t i = 1; i < std::size(kStateNames); ++i) {
    if (*found == kStateNames[i]) {
      state = static_cast<ManifestOutcomeState>(i);
      return true;
    }
  }
  return false;
}

// The "after" object must be present, but a missing size reads as 0 and a missing digest as empty
// text. The output arguments may be partly filled on failure, so the caller passes locals.
bool ReadAfter(const Json& object, std::uint64_t& size, std::wstring& digest) {
  auto after = object.find("after");
  return after != object.end() && after->is_object() && ReadNumber(*after, "size", size) &&
         ReadText(*after, "digest", digest);
}

// An indent of -1 keeps the object on one line, and JSON escapes a line feed inside a text. The
// feed added here is therefore the only raw one, which is what lets ParseManifest split at line
// feeds.
std::string Line(const Json& object) {
  // Every text went through TextValue, so nothing invalid is left to replace.
  return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Fills an item from one object, whatever its kind; keys of other kinds are absent and leave
// defaults. On failure the item may be half filled and has to be thrown away, as ParseManifest
// does.
bool ReadItem(const Json& object, ManifestItem& item) {
  auto kind = object.find("kind");
  if (kind == object.end() || !kind->is_string() ||
      !ManifestKindFromName(kind->get_ref<const std::string&>(), item.kind)) {
    return false;
  }
  std::wstring replacement;
  // A missing "seq" reads as 0, so the test against 0 catches both a missing number and a written
  // zero. Later lines find their item by this number.
  bool ok = ReadNumber(object, "seq", item.seq) && item.seq != 0 && ReadText(object, "backup", item.backup) &&
            ReadNumber(object, "root", item.root) && ReadText(object, "root_name", item.root_name) &&
            ReadText(object, "key", item.key_path) && ReadText(object, "display", item.display_path) &&
            ReadNumber(object, "view", item.view) && ReadText(object, "name", item.value_name) &&
            ReadNumber(object, "type", item.value_type) && ReadText(object, "original", item.original) &&
            ReadNumber(object, "size", item.size) && ReadText(object, "md5", item.md5) &&
            ReadNumber(object, "attributes", item.attributes) &&
            ReadText(object, "task", item.task_name) && ReadNumber(object, "task_kind", item.task_kind) &&
            ReadNumber(object, "backup_size", item.backup_size) && ReadText(object, "backup_md5", item.backup_md5) &&
            ReadText(object, "sddl", item.sddl);
  if (!ok) return false;
  if (!ReadHiveEntry(object, item)) return false;
  auto data = object.find("replacement");
  if (data != object.end()) {
    // Bad hexadecimal fails the whole item, so an item is not kept with its replacement data
    // missing.
    if (!data->is_string() || !HexToBytes(data->get_ref<const std::string&>(), item.replacement)) return false;
  }
  return true;
}

bool ReadHeader(const Json& object, ManifestHeader& header) {
  // A missing "manifest" key reads as 0 and fails the comparison just like a foreign format
  // number.
  return ReadNumber(object, "manifest", header.format) && header.format == kFormat &&
         ReadText(object, "run", header.run) && ReadNumber(object, "mode", header.mode) &&
         ReadText(object, "version", header.version);
}

// Gives the value of one hexadecimal digit in either letter case, or -1, which HexToBytes tests
// before it combines two digits.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The stamp and counter of a manifest name; false for any other name.
bool SplitManifestName(const std::wstring& name, std::wstring& stamp, std::uint32_t& counter) {
  // The shortest name has 7 + 15 + 6 = 28 characters. This check comes first because the substr
  // calls and the length subtraction below rely on it.
  if (name.size() < kNamePrefix.size() + kStampSize + kNameExtension.size() ||
      !starts_with_ignoring_case(name, kNamePrefix) || !ends_with_ignoring_case(name, kNameExtension)) {
    return false;
  }
  stamp = name.substr(kNamePrefix.size(), kStampSize);
  // Digits everywhere but for the dash at index 8. This fixed width is what lets callers compare
  // stamps as plain strings and get them in order of time.
  for (std::size_t i = 0; i < kStampSize; ++i) {
    const bool dash = i == 8;
    if (dash ? stamp[i] != L'-' : (stamp[i] < L'0' || stamp[i] > L'9')) return false;
  }
  std::wstring rest = name.substr(kNamePrefix.size() + kStampSize,
                                  name.size() - kNamePrefix.size() - kStampSize - kNameExtension.size());
  counter = 0;
  if (rest.empty()) return true;
  // What is left between stamp and extension is either nothing, which means counter 0, or one to
  // nine digits in brackets: "(1)" has 3 characters, "(999999999)" has 11.
  if (rest.size() < 3 || rest.size() > 11 || rest.front() != L'(' || rest.back() != L')') return false;
  std::uint64_t value = 0;
  for (std::size_t i = 1; i + 1 < rest.size(); ++i) {
    if (rest[i] < L'0' || rest[i] > L'9') return false;
    value = value * 10 + static_cast<std::uint64_t>(rest[i] - L'0');
  }
  // "(0)" is refused, since ManifestFileName writes counter 0 as no brackets.
  if (value == 0 || value > 0xFFFFFFFFu) return false;
  counter = static_cast<std::uint32_t>(value);
  return true;
}

}  // namespace

const char* ManifestKindName(ManifestKind kind) {
  for (const KindName& entry : kKindNames) {
    if (entry.kind == kind) return entry.name;
  }
  return "file";
}

// Leaves `kind` untouched when the name is unknown. The comparison is exact, letter case included.
bool ManifestKindFromName(std::string_view name, ManifestKind& kind) {
  for (const KindName& entry : kKindNames) {
    if (name == entry.name) {
      kind = entry.kind;
      return true;
    }
  }
  return false;
}

std::string FormatManifestHeader(const ManifestHeader& header) {
  // The number written is kFormat, the format this code produces, and not the `format` field of
  // the header passed in.
  Json object = {{"manifest", kFormat}, {"run", TextValue(header.run)}, {"mode", header.mode},
                 {"version", TextValue(header.version)}};
  return Line(object);
}

std::string FormatManifestItem(const ManifestItem& item) {
  Json object = {{"seq", item.seq}, {"kind", ManifestKindName(item.kind)}, {"backup", TextValue(item.backup)}};
  // Size and digest go together. Without a digest both are left out, and the item reads back with
  // an empty backup_md5, the sign that there is nothing to compare.
  if (!item.backup_md5.empty()) {
    object["backup_size"] = item.backup_size;
    object["backup_md5"] = TextValue(item.backup_md5);
  }
  // Each kind writes the fields its undo needs. A field set on an item of another kind is dropped
  // here without notice, so a new field needs a line under its kind and one in ReadItem.
  switch (item.kind) {
    case ManifestKind::kRegValue:
    case ManifestKind::kRegKey:
    case ManifestKind::kRegReplace:
    case ManifestKind::kHive:
    case ManifestKind::kKeySecurity:
      if (item.kind == ManifestKind::kKeySecurity) object["sddl"] = TextValue(item.sddl);
      object["root"] = item.root;
      object["root_name"] = TextValue(item.root_name);
      object["key"] = TextValue(item.key_path);
      object["display"] = TextValue(item.display_path);
      object["view"] = item.view;
      object["name"] = TextValue(item.value_name);
      object["type"] = item.value_type;
      if (item.kind == ManifestKind::kRegReplace) object["replacement"] = BytesToHex(item.replacement);
      // With no edit the object is left out altogether, because ReadHiveEntry accepts a missing
      // "entry" but fails on one whose edit has an empty name.
      if (item.kind == ManifestKind::kHive && item.hive_edit != ManifestHiveEdit::kNone) {
        object["entry"] = {{"edit", kHiveEditNames[static_cast<std::uint32_t>(item.hive_edit)]},
                           {"key", TextValue(item.hive_entry_key)},
                           {"name", TextValue(item.hive_entry_name)}};
      }
      break;
    case ManifestKind::kFileSecurity:
      object["original"] = TextValue(item.original);
      object["sddl"] = TextValue(item.sddl);
      break;
    case ManifestKind::kTask:
      object["task"] = TextValue(item.task_name);
      object["task_kind"] = item.task_kind;
      object["original"] = TextValue(item.original);
      break;
    case ManifestKind::kFile:
      object["attributes"] = item.attributes;
      // A removed file records its attributes and then the same path, size and digest as the
      // rewritten files below.
      [[fallthrough]];
    case ManifestKind::kHosts:
    case ManifestKind::kPrefs:
    case ManifestKind::kHiveFile:
      object["original"] = TextValue(item.original);
      object["size"] = item.size;
      object["md5"] = TextValue(item.md5);
      break;
  }
  return Line(object);
}

std::string FormatManifestOutcome(std::uint32_t seq, std::uint32_t outcome, ManifestOutcomeState state) {
  Json object = {{"seq", seq}, {"outcome", outcome}};
  // A complete outcome stays short, as in {"seq":1,"outcome":0}, and ReadState takes the missing
  // key as complete.
  if (state != ManifestOutcomeState::kComplete) object["state"] = kStateNames[static_cast<std::uint32_t>(state)];
  return Line(object);
}

std::string FormatManifestAfter(std::uint32_t seq, std::uint64_t size, const std::wstring& digest) {
  return Line(Json{{"seq", seq}, {"after", {{"size", size}, {"digest", TextValue(digest)}}}});
}

// Handles the lines in file order, trying each as header, then as outcome or after line, then as
// item. A line that fits none is counted and skipped, so one damaged line does not cost the
// others.
ManifestRead ParseManifest(std::string_view bytes) {
  ManifestRead read;
  std::size_t start = 0;
  bool first = true;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A blank line is not counted as bad and does not use up the place of the first line, so a
    // header after it is still found.
    if (line.empty()) continue;
    const bool was_first = first;
    first = false;
    Json object;
    // The last argument turns exceptions off: bad text gives a discarded value, which is no
    // object. An overlong line leaves `object` null and so takes the same way out below.
    if (line.size() <= kMaxLineSize) object = Json::parse(line.begin(), line.end(), nullptr, false);
    if (!object.is_object()) {
      // A line cut off by the end of a run: everything before it still counts.
      if (last) {
        read.truncated_tail = true;
      } else {
        ++read.bad_lines;
      }
      continue;
    }
    // A header counts on the first line that is not blank. Further down it goes on to ReadItem,
    // which refuses it unless it has the keys of an item. When the header cannot be read, the
    // items after it are still collected.
    if (was_first && object.contains("manifest")) {
      read.header_found = ReadHeader(object, read.header);
      if (!read.header_found) ++read.bad_lines;
      continue;
    }
    if (object.contains("outcome") || object.contains("after")) {
      std::uint32_t seq = 0;
      // A missing "seq" reads as 0, which no stored item has, and one that is not a number fails
      // in ReadNumber. Both end as no match, and so as a bad line.
      auto item = std::find_if(read.items.begin(), read.items.end(), [&](const ManifestItem& i) {
        return ReadNumber(object, "seq", seq) && i.seq == seq;
      });
      if (item == read.items.end()) {
        ++read.bad_lines;
        continue;
      }
      if (object.contains("after")) {
        std::uint64_t size = 0;
        std::wstring digest;
        // A line with both keys is refused whole, because the two are written as separate lines
        // and it would be unclear which to believe.
        if (object.contains("outcome") || !ReadAfter(object, size, digest)) {
          ++read.bad_lines;
          continue;
        }
        // Set after the whole line has been read, so a bad line leaves the item as it was. A later
        // good line overwrites this one.
        item->has_after = true;
        item->after_size = size;
        item->after_digest = std::move(digest);
        continue;
      }
      std::uint32_t outcome = 0;
      ManifestOutcomeState state = ManifestOutcomeState::kComplete;
      // The first outcome stands and a second one for the same item is a bad line, unlike the
      // after lines, where the last one wins.
      if (item->has_outcome || !ReadNumber(object, "outcome", outcome) || !ReadState(object, state)) {
        ++read.bad_lines;
        continue;
      }
      item->has_outcome = true;
      item->outcome = outcome;
      item->state = state;
      continue;
    }
    ManifestItem item;
    // Refusing a repeated number keeps it unique among the items, so an outcome can belong to one
    // item alone.
    if (!ReadItem(object, item) ||
        std::any_of(read.items.begin(), read.items.end(), [&](const ManifestItem& i) { return i.seq == item.seq; })) {
      ++read.bad_lines;
      continue;
    }
    read.items.push_back(std::move(item));
  }
  // Lines may stand out of order in the file. Sorting waits until the end, when the outcomes are
  // already stored inside their items and move with them.
  std::stable_sort(read.items.begin(), read.items.end(),
                   [](const ManifestItem& a, const ManifestItem& b) { return a.seq < b.seq; });
  return read;
}

std::wstring ManifestFileName(const std::wstring& run_stamp, std::uint32_t counter) {
  std::wstring name = std::wstring(kNamePrefix) + run_stamp;
  // Counter 0 adds nothing, which SplitManifestName reads back as 0.
  if (counter > 0) name += L"(" + std::to_wstring(counter) + L")";
  return name + std::wstring(kNameExtension);
}

std::wstring NewestManifestName(const std::vector<std::wstring>& names) {
  std::wstring best;
  std::wstring best_stamp;
  std::uint32_t best_counter = 0;
  for (const std::wstring& name : names) {
    std::wstring stamp;
    std::uint32_t counter = 0;
    if (!SplitManifestName(name, stamp, counter)) continue;
    // Counters are compared as numbers, so with equal stamps "(10)" beats "(9)", which a
    // comparison of the names would get wrong. On a full tie the earlier name in the list stays.
    if (best.empty() || stamp > best_stamp || (stamp == best_stamp && counter > best_counter)) {
      best = name;
      best_stamp = stamp;
      best_counter = counter;
    }
  }
  return best;
}

std::wstring NewestManifestByRun(const std::vector<ManifestCandidate>& candidates) {
  std::wstring best;
  std::wstring best_run;
  std::uint32_t best_counter = 0;
  for (const ManifestCandidate& candidate : candidates) {
    std::wstring stamp;
    std::uint32_t counter = 0;
    // The header's stamp is checked as a name's would be: the same pattern, read from a made-up name.
    std::wstring ignored;
    std::uint32_t no_counter = 0;
    // The size test is needed besides the pattern: a run of "20261217-224500(1)" would make a
    // valid name with a counter and slip through. The stamp in the file's own name must be well
    // formed but plays no part in the ranking.
    if (!SplitManifestName(candidate.name, stamp, counter) || candidate.run.size() != kStampSize ||
        !SplitManifestName(ManifestFileName(candidate.run, 0), ignored, no_counter)) {
      continue;
    }
    if (best.empty() || candidate.run > best_run || (candidate.run == best_run && counter > best_counter)) {
      best = candidate.name;
      best_run = candidate.run;
      best_counter = counter;
    }
  }
  return best;
}

std::wstring FindManifestName(const std::vector<std::wstring>& names, const std::wstring& run) {
  // Without a run to look for, nothing is chosen; taking the newest is left to the other two
  // functions.
  if (run.empty()) return {};
  for (const std::wstring& name : names) {
    std::wstring stamp;
    std::uint32_t counter = 0;
    // Passing this check also means the name is longer than its extension, so the subtraction
    // below cannot wrap around.
    if (!SplitManifestName(name, stamp, counter)) continue;
    if (equal_ignoring_case(name, run) ||
        equal_ignoring_case(name.substr(0, name.size() - kNameExtension.size()), run)) {
      return name;
    }
  }
  return {};
}

std::string BytesToHex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // The high half of the byte goes first: 0x0A gives '0' and then 'a'.
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 15]);
  }
  return hex;
}

// Decodes into a vector of its own and hands it over at the end, so `bytes` keeps its old content
// on failure. An empty text succeeds and gives no bytes.
bool HexToBytes(std::string_view hex, std::vector<std::uint8_t>& bytes) {
  if (hex.size() % 2 != 0) return false;
  std::vector<std::uint8_t> out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]);
    const int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    out.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  bytes = std::move(out);
  return true;
}
