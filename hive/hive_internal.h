#pragma once
// Shared decoding helpers of the hive-file library. Not for callers outside hive/.
//
// Records as this library reads them (little-endian; "+n" counts from the record, i.e. the cell
// offset + 4):
//
// | record | at    | size | meaning                                                        |
// |--------|-------|------|----------------------------------------------------------------|
// | file   | 0     | 4    | "regf"                                                         |
// | file   | 0x18  | 4    | minor format version (big data exists from 4 on)               |
// | file   | 0x24  | 4    | cell offset of the root key                                    |
// | file   | 0x30  | 64   | hive name, UTF-16LE                                            |
// | page   | 0     | 4    | "hbin"; +8 page size (a multiple of 0x1000); cells from +0x20   |
// | cell   | 0     | 4    | size: negative = in use, positive = free; a multiple of 8      |
// | nk     | +0    | 2    | "nk"; +2 flags (0x20: 8-bit name); +0x10 parent cell          |
// | nk     | +0x14 | 4    | subkey count; +0x1C subkey index cell                          |
// | nk     | +0x24 | 4    | value count; +0x28 value list cell; +0x30 class-name cell      |
// | nk     | +0x48 | 2    | name length; +0x4A class-name length; +0x4C name               |
// | lf, lh | +2    | 2    | count, then count × (nk cell, 4-byte hash)                     |
// | li, ri | +2    | 2    | count, then count × cell (nk for li, li/lf/lh for ri)          |
// | vk     | +2    | 2    | name length (0 = default value); +4 data length (high bit:     |
// |        |       |      | data inline in +8, at most 4 bytes; 0x80000000 alone = empty   |
// |        |       |      | data, as hivex writes it); +8 data cell; +0xC type; +0x10      |
// |        |       |      | flags (bit 0: 8-bit name); +0x14 name                          |
// | db     | +2    | 2    | segment count; +4 cell of the segment list (cells of ≤16344 B) |
//
// Seen in damaged files: index entries and value-list entries that point at cells which are not
// nk/vk records (yarp-BadListHive), a key that lists itself as its own subkey, pages cut off at the
// end of the file (yarp-TruncatedHive) and bytes after the last page (yarp-GarbageHive).
#include <cstdarg>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "hive/hive_file.h"
#include "platform/little_endian.h"

namespace hive_detail {

inline constexpr std::uint32_t kFirstCell = 0x20;  // cell offset of the first cell of the first page

inline constexpr std::uint32_t kNkFlags = 0x02;
inline constexpr std::uint32_t kNkParent = 0x10;
inline constexpr std::uint32_t kNkSubkeyCount = 0x14;
inline constexpr std::uint32_t kNkSubkeyIndex = 0x1C;
inline constexpr std::uint32_t kNkValueCount = 0x24;
inline constexpr std::uint32_t kNkValueList = 0x28;
inline constexpr std::uint32_t kNkClass = 0x30;
inline constexpr std::uint32_t kNkNameLength = 0x48;
inline constexpr std::uint32_t kNkClassLength = 0x4A;
inline constexpr std::uint32_t kNkName = 0x4C;
inline constexpr std::uint16_t kNkCompressedName = 0x20;

inline constexpr std::uint32_t kVkNameLength = 0x02;
inline constexpr std::uint32_t kVkDataLength = 0x04;
inline constexpr std::uint32_t kVkDataOffset = 0x08;
inline constexpr std::uint32_t kVkType = 0x0C;
inline constexpr std::uint32_t kVkFlags = 0x10;
inline constexpr std::uint32_t kVkName = 0x14;
inline constexpr std::uint32_t kInlineBit = 0x80000000u;

inline constexpr std::uint16_t Sig(char a, char b) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(a) | (static_cast<std::uint8_t>(b) << 8));
}
inline constexpr std::uint16_t kSigNk = Sig('n', 'k');
inline constexpr std::uint16_t kSigVk = Sig('v', 'k');
inline constexpr std::uint16_t kSigLf = Sig('l', 'f');
inline constexpr std::uint16_t kSigLh = Sig('l', 'h');
inline constexpr std::uint16_t kSigLi = Sig('l', 'i');
inline constexpr std::uint16_t kSigRi = Sig('r', 'i');
inline constexpr std::uint16_t kSigDb = Sig('d', 'b');
inline constexpr std::uint16_t kSigSk = Sig('s', 'k');

// Callers check bounds first; these only decode.
inline std::uint16_t Le16(std::span<const std::uint8_t> b, std::size_t pos) { return read_le16(b.data() + pos); }
inline std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t pos) { return read_le32(b.data() + pos); }
inline void PutLe16(std::span<std::uint8_t> b, std::size_t pos, std::uint16_t v) { write_le16(b.data() + pos, v); }
inline void PutLe32(std::span<std::uint8_t> b, std::size_t pos, std::uint32_t v) { write_le32(b.data() + pos, v); }

// The signed size field of the cell at file position `pos` as a byte count and a used flag.
struct CellHead {
  std::uint32_t size = 0;  // absolute size; 0 = corrupt
  bool used = false;
};
inline CellHead ReadCellHead(const Hive& hive, std::uint32_t pos) {
  const auto raw = static_cast<std::int32_t>(Le32(hive.buffer, pos));
  if (raw < 0) return {raw == INT32_MIN ? 0u : static_cast<std::uint32_t>(-raw), true};
  return {static_cast<std::uint32_t>(raw), false};
}

void Say(Hive& hive, const char* format, ...) __attribute__((format(printf, 2, 3)));
void SayTo(HiveMessages& messages, const char* format, ...) __attribute__((format(printf, 2, 3)));

// File position of the record of the used cell at cell offset `cell` when the cell lies inside the
// valid pages and its record holds at least `need` bytes; 0 otherwise. `capacity` receives the
// record's size (cell size - 4).
std::uint32_t RecordAt(const Hive& hive, std::uint32_t cell, std::uint32_t need, std::uint32_t* capacity = nullptr);

// A key record, checked: signature, fixed part and name inside the cell.
struct KeyRef {
  std::uint32_t cell = 0;
  std::uint32_t pos = 0;  // file position of the record
};
bool KeyAt(const Hive& hive, std::uint32_t cell, KeyRef& key);
// The key record of a node (cell + 4). node 0 is not a key here.
bool NodeKey(const Hive& hive, std::uint32_t node, KeyRef& key);
std::string_view KeyName(const Hive& hive, const KeyRef& key, bool& wide);

// A value record, checked like KeyAt.
bool ValueAt(const Hive& hive, std::uint32_t cell, std::uint32_t& pos);
std::string_view ValueName(const Hive& hive, std::uint32_t pos, bool& wide);

// A subkey index cell, checked: a known kind and all its entries inside the cell.
struct IndexRef {
  std::uint32_t cell = 0;
  std::uint32_t pos = 0;
  std::uint16_t kind = 0;
  std::uint32_t count = 0;
  std::uint32_t stride = 0;  // bytes per entry
};
bool IndexAt(const Hive& hive, std::uint32_t cell, IndexRef& index);
inline std::uint32_t IndexEntry(const Hive& hive, const IndexRef& index, std::uint32_t i) {
  return Le32(hive.buffer, index.pos + 4 + i * index.stride);
}

// The value list of a key: `count` checked against the list cell.
struct ValueListRef {
  std::uint32_t cell = 0;
  std::uint32_t pos = 0;
  std::uint32_t count = 0;
};
bool ValueListOf(const Hive& hive, const KeyRef& key, ValueListRef& list);

// Calls visit(top, leaf, leaf_number, entry) for every entry of the key's subkey index in order
// (through each leaf list of an "ri") until it returns true. 1 when visit stopped the walk, 0 when
// every entry was visited (or the key counts no subkeys), -1 when an index is not readable. An "ri"
// holds leaf lists only; refusing a nested "ri" also rules out an "ri" that lists itself.
template <typename Visit>
int VisitSubkeyIndex(const Hive& hive, const KeyRef& key, Visit&& visit) {
  if (Le32(hive.buffer, key.pos + kNkSubkeyCount) == 0) return 0;
  IndexRef top;
  if (!IndexAt(hive, Le32(hive.buffer, key.pos + kNkSubkeyIndex), top)) return -1;
  const std::uint32_t leaves = top.kind == kSigRi ? top.count : 1;
  for (std::uint32_t s = 0; s < leaves; ++s) {
    IndexRef leaf = top;
    if (top.kind == kSigRi && (!IndexAt(hive, IndexEntry(hive, top, s), leaf) || leaf.kind == kSigRi)) return -1;
    for (std::uint32_t e = 0; e < leaf.count; ++e) {
      if (visit(top, leaf, s, e)) return 1;
    }
  }
  return 0;
}

// The first subkey of `key` called `name`. 1 found, 0 not found, -1 corrupt index.
int FindSubkey(Hive& hive, const KeyRef& key, std::string_view name, KeyRef& found);

// True when `cell` starts a cell of its page's chain (not a position inside another cell), so
// that writing inside it cannot damage a neighbour.
bool IsCellStart(const Hive& hive, std::uint32_t cell);

// Case-insensitive comparison of a stored name with a query in the library's 8-bit form.
bool NameEquals(std::string_view stored, bool wide, std::string_view query);
// Printable form of a stored name for diagnostics.
std::string PrintableName(std::string_view stored, bool wide);

// Every cell offset that a used cell's record names, with the cell that names it: nk (parent,
// indexes, value list, security, class name), vk (data cell), index entries, db (segment list),
// sk (neighbours), and the entries of value lists and segment lists (named by the list's cell).
// Gathered from the whole hive on first use, once per edit.
struct CellReferences {
  struct Name {
    std::uint32_t cell = 0;
    std::uint32_t by = 0;
  };
  bool built = false;
  bool complete = true;     // false when a page's cell chain could not be followed to its end
  std::vector<Name> named;  // sorted by cell
  std::vector<std::uint32_t> used;  // the cells in use when gathered, ascending
};
// True when `owner` is the one and only record that names `cell`, and `cell` was in use when the
// names were gathered (a cell allocated during the edit, a new index say, is never taken).
bool OnlyNamedBy(const Hive& hive, CellReferences& refs, std::uint32_t cell, std::uint32_t owner);
// True when the used cell at `cell` starts with the signature of a record kind (nk, vk, sk, lf, lh,
// li, ri, db): such a cell is never plain value data.
bool HasRecordSignature(const Hive& hive, std::uint32_t cell);

// Makes the buffer bytes [pos, pos + size) zero.
void ZeroBytes(Hive& hive, std::uint32_t pos, std::uint32_t size);

}  // namespace hive_detail
