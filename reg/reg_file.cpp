/*
 * Reads the bytes of a .reg file into a list of keys with their values, and maps the paths in it
 * to live registry paths. ParseRegFile decodes the bytes, splits them into lines, checks the
 * header and then walks the lines, adding each value to the key line last seen. A Cursor carries
 * the position between that loop and ParseValueLine, which may use up several lines for one value.
 * The first fault ends the read, and no keys are handed out then. FindRegFileKey and LiveKeyPath
 * work on the parsed paths afterwards.
 */
#include "reg/reg_file.h"

#include "platform/text.h"
#include "reg/reg_value_types.h"

namespace {

constexpr std::wstring_view kHeader = L"Windows Registry Editor Version 5.00";

// The file's UTF-16 code units after the byte-order mark; false without the mark or with an odd
// byte count.
bool DecodeUtf16(std::string_view bytes, std::wstring& text) {
  if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xFE ||
      bytes.size() % 2 != 0) {
    return false;
  }
  // The two bytes of the mark count as one unit, hence the minus one; the size test above keeps it
  // from going below zero.
  text.reserve(bytes.size() / 2 - 1);
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    const unsigned low = static_cast<unsigned char>(bytes[i]);
    const unsigned high = static_cast<unsigned char>(bytes[i + 1]);
    text.push_back(static_cast<wchar_t>(low | (high << 8)));
  }
  return true;
}

// The views point into the caller's text, which must outlive them and stay unchanged. A text
// ending in LF yields one more, empty line: "a\r\nb\n" gives "a", "b" and "".
std::vector<std::wstring_view> Lines(std::wstring_view text) {
  std::vector<std::wstring_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(L'\n', start);
    if (end == std::wstring_view::npos) end = text.size();
    std::wstring_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == L'\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == text.size()) break;
    start = end + 1;
  }
  return lines;
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring_view TrimLeft(std::wstring_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

std::wstring_view Trim(std::wstring_view text) {
  text = TrimLeft(text);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// 1 to 8 hexadecimal digits as a number; false otherwise.
bool ParseHexNumber(std::wstring_view digits, std::uint32_t& number) {
  // Eight digits fill exactly 32 bits, so the sum below cannot overflow. "2a" goes 2, then 2 * 16
  // + 10 = 42.
  if (digits.empty() || digits.size() > 8) return false;
  number = 0;
  for (wchar_t c : digits) {
    const int digit = HexDigit(c);
    if (digit < 0) return false;
    number = number * 16 + static_cast<std::uint32_t>(digit);
  }
  return true;
}

// A quoted text at the start of `text` (the opening quote included), with \\ and \" as the only
// escapes; `text` is left after the closing quote. False for an unclosed quote or another escape.
bool ReadQuoted(std::wstring_view& text, std::wstring& out, std::string& error) {
  if (text.empty() || text.front() != L'"') {
    error = "a quote was expected";
    return false;
  }
  out.clear();
  for (std::size_t i = 1; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c == L'"') {
      // The text moves on only when the closing quote is found; after a failure it still starts at
      // the opening quote. From "a\"b"=1 the name a"b is read and =1 is left.
      text.remove_prefix(i + 1);
      return true;
    }
    if (c == L'\\') {
      if (i + 1 >= text.size() || (text[i + 1] != L'\\' && text[i + 1] != L'"')) {
        error = "an escape other than \\\\ or \\\"";
        return false;
      }
      // Stepping onto the escaped character here keeps an escaped quote from being taken for the
      // closing one.
      ++i;
    }
    out.push_back(text[i]);
  }
  error = "the quote is not closed";
  return false;
}

// Comma-separated two-digit bytes; blanks around each are allowed.
bool ParseHexBytes(std::wstring_view text, std::vector<std::uint8_t>& data, std::string& error) {
  data.clear();
  text = Trim(text);
  // No bytes at all is valid: it is how a value of length zero is written.
  if (text.empty()) return true;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = text.find(L',', start);
    const std::wstring_view field = Trim(text.substr(start, comma == std::wstring_view::npos ? text.npos : comma - start));
    // An empty field fails too, so a comma after the last byte, as in "01,", is an error.
    if (field.size() != 2 || HexDigit(field[0]) < 0 || HexDigit(field[1]) < 0) {
      error = "a byte is not two hexadecimal digits";
      return false;
    }
    data.push_back(static_cast<std::uint8_t>(HexDigit(field[0]) * 16 + HexDigit(field[1])));
    if (comma == std::wstring_view::npos) return true;
    start = comma + 1;
  }
}

// Holds a reference to the lines, so the vector must live as long as the cursor. The index is
// shared: ParseValueLine leaves it on the last line it used, and the loop in ParseRegFile steps on
// from there.
struct Cursor {
  const std::vector<std::wstring_view>& lines;
  std::size_t index = 0;  // the line being read
};

// The value line at cursor.index (continuation lines consumed), into `value`.
bool ParseValueLine(Cursor& cursor, RegFileValue& value, std::string& error) {
  // The line must hold something besides blanks, or front() below would have nothing to read;
  // ParseRegFile skips blank lines before calling.
  std::wstring_view text = TrimLeft(cursor.lines[cursor.index]);
  if (text.front() == L'@') {
    value.name.clear();
    text.remove_prefix(1);
  } else if (!ReadQuoted(text, value.name, error)) {
    return false;
  }
  if (text.empty() || text.front() != L'=') {
    error = "no \"=\" after the value name";
    return false;
  }
  text.remove_prefix(1);
  if (Trim(text) == L"-") {
    value.remove = true;
    return true;
  }
  if (!text.empty() && text.front() == L'"') {
    std::wstring data;
    if (!ReadQuoted(text, data, error)) return false;
    if (!Trim(text).empty()) {
      error = "text after the closing quote";
      return false;
    }
    value.type = kRegSz;
    value.data.clear();
    // Each unit is stored low byte first and one NUL is added, the reverse of QuotableString: "A"
    // becomes 41 00 00 00.
    for (wchar_t c : data) {
      const auto unit = static_cast<std::uint32_t>(c);
      value.data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
      value.data.push_back(static_cast<std::uint8_t>((unit >> 8) & 0xFF));
    }
    value.data.push_back(0);
    value.data.push_back(0);
    return true;
  }
  if (text.starts_with(L"dword:")) {
    std::uint32_t number = 0;
    if (!ParseHexNumber(Trim(text.substr(6)), number)) {
      error = "a DWORD is not 1 to 8 hexadecimal digits";
      return false;
    }
    value.type = kRegDword;
    // Low byte first, as the registry stores a REG_DWORD: 0000002a becomes 2a 00 00 00.
    value.data = {static_cast<std::uint8_t>(number & 0xFF), static_cast<std::uint8_t>((number >> 8) & 0xFF),
                  static_cast<std::uint8_t>((number >> 16) & 0xFF), static_cast<std::uint8_t>(number >> 24)};
    return true;
  }
  if (text.starts_with(L"hex:")) {
    value.type = kRegBinary;
    text.remove_prefix(4);
  } else if (text.starts_with(L"hex(")) {
    // In "hex(b):" the closing pair is at 5, so one digit is taken from position 4, giving type
    // 11, and seven characters are dropped. The prefix "hex(" ensures that close is at least 4.
    const std::size_t close = text.find(L"):");
    if (close == std::wstring_view::npos || !ParseHexNumber(text.substr(4, close - 4), value.type)) {
      error = "a hex(type) whose type is not 1 to 8 hexadecimal digits";
      return false;
    }
    text.remove_prefix(close + 2);
  } else {
    error = "the data is none of \"text\", dword:, hex:, hex(type):, -";
    return false;
  }
  // The bytes go on over every line that ends with a backslash.
  std::wstring joined;
  for (;;) {
    std::wstring_view part = text;
    while (!part.empty() && IsBlank(part.back())) part.remove_suffix(1);
    if (part.empty() || part.back() != L'\\') {
      joined.append(part);
      break;
    }
    // Only the backslash goes; the comma before it stays and separates the bytes across the break:
    // "01,\" and "02" join to "01,02".
    part.remove_suffix(1);
    joined.append(part);
    if (cursor.index + 1 >= cursor.lines.size()) {
      error = "a continued line at the end of the file";
      return false;
    }
    // Moving the shared index marks the continuation as used; otherwise the loop in ParseRegFile
    // would read it as a line of its own.
    ++cursor.index;
    text = TrimLeft(cursor.lines[cursor.index]);
  }
  return ParseHexBytes(joined, value.data, error);
}

}  // namespace

RegFileRead ParseRegFile(std::string_view bytes) {
  RegFileRead read;
  std::wstring text;
  if (!DecodeUtf16(bytes, text)) {
    read.error = "not UTF-16LE with a byte-order mark";
    return read;
  }
  const std::vector<std::wstring_view> lines = Lines(text);
  if (lines.empty() || Trim(lines[0]) != kHeader) {
    read.error_line = 1;
    read.error = "the header line is missing";
    return read;
  }
  Cursor cursor{lines, 1};
  // Kept apart from the result until the last line has passed, so a failed read returns no
  // half-filled list.
  std::vector<RegFileKey> keys;
  for (; cursor.index < lines.size(); ++cursor.index) {
    const std::wstring_view line = TrimLeft(lines[cursor.index]);
    if (line.empty() || line.front() == L';') continue;
    std::string error;
    if (line.front() == L'[') {
      // The last bracket closes the line, because a key name may itself contain one:
      // "[HKEY_CURRENT_USER\a]b]" gives the path "HKEY_CURRENT_USER\a]b". Position 0 is the
      // opening bracket, so close is at least 1 when found.
      const std::size_t close = line.find_last_of(L']');
      if (close == std::wstring_view::npos || !Trim(line.substr(close + 1)).empty()) {
        error = "a key line without its closing bracket";
      } else {
        RegFileKey key;
        std::wstring_view path = line.substr(1, close - 1);
        if (!path.empty() && path.front() == L'-') {
          key.remove = true;
          path.remove_prefix(1);
        }
        if (path.empty()) {
          error = "a key line without a path";
        } else {
          key.path.assign(path);
          keys.push_back(std::move(key));
          continue;
        }
      }
    } else if (keys.empty()) {
      // This test must come before the next one, since back() needs a key in the list.
      error = "a value before the first key";
    } else if (keys.back().remove) {
      error = "a value under a key to delete";
    } else {
      RegFileValue value;
      if (ParseValueLine(cursor, value, error)) {
        keys.back().values.push_back(std::move(value));
        continue;
      }
    }
    // Lines read without fault have already gone on with continue, so whatever arrives here is an
    // error. The index counts from 0, the reported line from 1.
    read.error_line = cursor.index + 1;
    read.error = error;
    return read;
  }
  read.ok = true;
  read.keys = std::move(keys);
  return read;
}

// The first match wins when a path occurs twice. The pointer leads into the caller's vector and
// holds only while that is neither changed nor destroyed.
const RegFileKey* FindRegFileKey(const std::vector<RegFileKey>& keys, const std::wstring& path) {
  for (const RegFileKey& key : keys) {
    if (equal_ignoring_case(key.path, path)) return &key;
  }
  return nullptr;
}

bool LiveKeyPath(const std::wstring& file_key, const std::wstring& live_key, const std::wstring& file_path,
                 std::wstring& live_path) {
  if (equal_ignoring_case(file_path, file_key)) {
    live_path = live_key;
    return true;
  }
  // The length test comes first so that the index is in range, and it refuses a path with nothing
  // after the backslash. The backslash test keeps a sibling out: for the key "K\X", "K\X\Sub" is
  // below it but "K\X2" is not.
  if (file_path.size() <= file_key.size() + 1 || file_path[file_key.size()] != L'\\' ||
      !starts_with_ignoring_case(file_path, file_key)) {
    return false;
  }
  // The rest keeps its leading backslash, so none is added: "K\X\Sub" with the live key "S\X"
  // gives "S\X\Sub".
  live_path = live_key + file_path.substr(file_key.size());
  return true;
}
