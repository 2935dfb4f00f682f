// Checked access to the records of a loaded hive and the diagnostics sink.
#include <cstdio>
#include <cstring>

#include "hive/hive_internal.h"

namespace hive_detail {

namespace {

// Once kHiveMaxMessages lines are held, further ones are only counted, so a badly damaged hive
// cannot grow the list without limit.
void AppendLine(HiveMessages& messages, const char* format, std::va_list args) {
  if (messages.lines.size() >= kHiveMaxMessages) {
    ++messages.dropped;
    return;
  }
  char text[512];
  // Longer messages are cut to 511 characters plus the terminator.
  std::vsnprintf(text, sizeof text, format, args);
  messages.lines.emplace_back(text);
}

std::uint8_t FoldLatin1(std::uint32_t c) {
  // ASCII and Latin-1 letters; the same +0x20 relation also holds for the Cyrillic letters of code
  // page 1251, so names converted with that page compare as the registry compares them.
  if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 0x20);
  // 0xE9 folds to 0xC9. In Latin-1, 0xF7 and 0xFF must stay out: subtracting 0x20 would turn them
  // into 0xD7 and 0xDF, which are unrelated characters.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<std::uint8_t>(c - 0x20);
  return static_cast<std::uint8_t>(c);
}

}  // namespace

void Say(Hive& hive, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  AppendLine(hive.messages, format, args);
  va_end(args);
}

void SayTo(HiveMessages& messages, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  AppendLine(messages, format, args);
  va_end(args);
}

// The other record checks here build on this one. 0 can serve as the failure result because a
// valid record always lies beyond the first cell's offset.
std::uint32_t RecordAt(const Hive& hive, std::uint32_t cell, std::uint32_t need, std::uint32_t* capacity) {
  if (cell < kFirstCell || cell == kHiveNoOffset) return 0;
  // Computed in 64 bits so that a damaged offset near the top of the 32-bit range cannot wrap
  // around and pass the bounds test.
  const std::uint64_t pos = std::uint64_t{kHivePageBase} + cell;
  if (pos + 4 > hive.data_end) return 0;
  const CellHead head = ReadCellHead(hive, static_cast<std::uint32_t>(pos));
  // The cell size includes its own 4-byte size field: a `need` of 0x4C takes a cell of at least
  // 0x50 bytes. A corrupt head, reported as size 0, fails the same test.
  if (!head.used || head.size < 4 + std::uint64_t{need} || pos + head.size > hive.data_end) return 0;
  if (capacity) *capacity = head.size - 4;
  return static_cast<std::uint32_t>(pos + 4);
}

bool KeyAt(const Hive& hive, std::uint32_t cell, KeyRef& key) {
  std::uint32_t capacity = 0;
  const std::uint32_t pos = RecordAt(hive, cell, kNkName, &capacity);
  if (!pos || Le16(hive.buffer, pos) != kSigNk) return false;
  // The subtraction cannot wrap, since RecordAt has already ensured kNkName bytes. A cell of 0x58
  // bytes has capacity 0x54, which leaves 8 bytes for the name.
  if (Le16(hive.buffer, pos + kNkNameLength) > capacity - kNkName) return false;
  key = {cell, pos};
  return true;
}

bool NodeKey(const Hive& hive, std::uint32_t node, KeyRef& key) {
  // Without the first test, a node below 4 would wrap to a huge cell offset.
  return node >= 4 && KeyAt(hive, node - 4, key);
}

// Expects a key that passed KeyAt, as nothing is checked again. The view points into the hive
// buffer and must not outlive it; its length is in bytes, so a wide name of 3 units has length 6.
std::string_view KeyName(const Hive& hive, const KeyRef& key, bool& wide) {
  wide = (Le16(hive.buffer, key.pos + kNkFlags) & kNkCompressedName) == 0;
  const auto* p = reinterpret_cast<const char*>(hive.buffer.data() + key.pos + kNkName);
  return {p, Le16(hive.buffer, key.pos + kNkNameLength)};
}

bool ValueAt(const Hive& hive, std::uint32_t cell, std::uint32_t& pos) {
  std::uint32_t capacity = 0;
  const std::uint32_t at = RecordAt(hive, cell, kVkName, &capacity);
  if (!at || Le16(hive.buffer, at) != kSigVk) return false;
  if (Le16(hive.buffer, at + kVkNameLength) > capacity - kVkName) return false;
  pos = at;
  return true;
}

std::string_view ValueName(const Hive& hive, std::uint32_t pos, bool& wide) {
  wide = (Le16(hive.buffer, pos + kVkFlags) & 1) == 0;
  const auto* p = reinterpret_cast<const char*>(hive.buffer.data() + pos + kVkName);
  return {p, Le16(hive.buffer, pos + kVkNameLength)};
}

bool IndexAt(const Hive& hive, std::uint32_t cell, IndexRef& index) {
  std::uint32_t capacity = 0;
  // The 4 bytes asked for cover the signature and the count, which are read before the entries can
  // be checked.
  const std::uint32_t pos = RecordAt(hive, cell, 4, &capacity);
  if (!pos) return false;
  const std::uint16_t kind = Le16(hive.buffer, pos);
  std::uint32_t stride = 0;
  if (kind == kSigLf || kind == kSigLh) {
    stride = 8;
  } else if (kind == kSigLi || kind == kSigRi) {
    stride = 4;
  } else {
    return false;
  }
  const std::uint32_t count = Le16(hive.buffer, pos + 2);
  // An lf index with 3 entries needs 4 + 3 * 8 = 28 bytes, so a capacity of 24 is refused.
  if (4 + std::uint64_t{count} * stride > capacity) return false;
  index = {cell, pos, kind, count, stride};
  return true;
}

bool ValueListOf(const Hive& hive, const KeyRef& key, ValueListRef& list) {
  const std::uint32_t count = Le32(hive.buffer, key.pos + kNkValueCount);
  const std::uint32_t cell = Le32(hive.buffer, key.pos + kNkValueList);
  // A key without values succeeds whatever its list field holds: `cell` is passed on unchecked and
  // `pos` is 0, so test `count` before reading entries.
  if (count == 0) {
    list = {cell, 0, 0};
    return true;
  }
  std::uint32_t capacity = 0;
  const std::uint32_t pos = RecordAt(hive, cell, 0, &capacity);
  // In 32 bits, a count of 0x40000001 times 4 would wrap to 4 and pass.
  if (!pos || std::uint64_t{count} * 4 > capacity) return false;
  list = {cell, pos, count};
  return true;
}

bool NameEquals(std::string_view stored, bool wide, std::string_view query) {
  if (!wide) {
    if (stored.size() != query.size()) return false;
    for (std::size_t i = 0; i < stored.size(); ++i) {
      if (FoldLatin1(static_cast<std::uint8_t>(stored[i])) != FoldLatin1(static_cast<std::uint8_t>(query[i])))
        return false;
    }
    return true;
  }
  if (stored.size() != query.size() * 2) return false;
  for (std::size_t i = 0; i < query.size(); ++i) {
    const std::uint32_t unit = read_le16(reinterpret_cast<const std::uint8_t*>(stored.data() + 2 * i));
    // The range test must come before folding, which keeps only the low byte: 0x0141 would
    // otherwise compare equal to 'A' (0x41).
    if (unit > 0xFF || FoldLatin1(unit) != FoldLatin1(static_cast<std::uint8_t>(query[i]))) return false;
  }
  return true;
}

std::string PrintableName(std::string_view stored, bool wide) {
  std::string out;
  const std::size_t step = wide ? 2 : 1;
  // Stops at 200 characters and skips an odd last byte of a wide name.
  for (std::size_t i = 0; i + step <= stored.size() && out.size() < 200; i += step) {
    const auto* at = reinterpret_cast<const std::uint8_t*>(stored.data() + i);
    const std::uint32_t c = wide ? read_le16(at) : *at;
    out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
  }
  return out;
}

// Checks no bounds; the caller must pass a range inside the buffer.
void ZeroBytes(Hive& hive, std::uint32_t pos, std::uint32_t size) {
  std::memset(hive.buffer.data() + pos, 0, size);
}

}  // namespace hive_detail

std::wstring HiveNameToWide(std::string_view raw, bool wide) {
  std::wstring out;
  if (wide) {
    // An odd trailing byte is dropped rather than read past the end.
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
      out.push_back(static_cast<wchar_t>(read_le16(reinterpret_cast<const std::uint8_t*>(raw.data() + i))));
    }
  } else {
    // An 8-bit ("compressed") name holds the low bytes of UTF-16 code units, i.e. Latin-1: widening
    // it with the system code page would give a different name on non-Western systems.
    for (char c : raw) out.push_back(static_cast<wchar_t>(static_cast<std::uint8_t>(c)));
  }
  return out;
}

// Reverses the 8-bit widening above. One unit over 0xFF rejects the whole name, while an empty
// name gives an empty string, not nullopt.
std::optional<std::string> HiveNameFromWide(std::wstring_view name) {
  std::string out;
  for (wchar_t c : name) {
    if (static_cast<std::uint32_t>(c) > 0xFF) return std::nullopt;
    out.push_back(static_cast<char>(c));
  }
  return out;
}
