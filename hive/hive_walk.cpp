// Reading: paths, subkeys, values and value data.
#include <algorithm>

#include "hive/hive_internal.h"

using namespace hive_detail;

namespace {

// Cell offsets in this code count from kHivePageBase, while root_offset counts from the start of
// the file, so the base is taken off here. A root_offset below the base gives 0 instead of
// wrapping round to a huge unsigned offset.
std::uint32_t RootCell(const Hive& hive) {
  return hive.root_offset >= kHivePageBase ? hive.root_offset - kHivePageBase : 0;
}

// The nk cell of the subkey at `position` in index order. 1 found, 0 past the end, -1 when the index
// (or a sub-index of an "ri") is not a readable index.
int SubkeyCellAt(const Hive& hive, const KeyRef& key, std::uint32_t position, std::uint32_t& cell) {
  // A key without subkeys ends here, before its index field is read, so whatever that field holds
  // cannot turn an empty key into a corrupt one.
  if (Le32(hive.buffer, key.pos + kNkSubkeyCount) == 0) return 0;
  IndexRef top;
  if (!IndexAt(hive, Le32(hive.buffer, key.pos + kNkSubkeyIndex), top)) return -1;
  if (top.kind != kSigRi) {
    if (position >= top.count) return 0;
    cell = IndexEntry(hive, top, position);
    return 1;
  }
  // Walks the leaf indexes in order, taking each one's count off `position` until it falls inside
  // a leaf. With leaves of 3 and 4 entries, position 5 passes the first leaf, becomes 2, and picks
  // entry 2 of the second. Position 7 ends up as 0 after both leaves, which is past the end.
  for (std::uint32_t s = 0; s < top.count; ++s) {
    IndexRef sub;
    // An "ri" holds leaf indexes only; refusing a nested "ri" also rules out an "ri" listing itself.
    if (!IndexAt(hive, IndexEntry(hive, top, s), sub) || sub.kind == kSigRi) return -1;
    if (position < sub.count) {
      cell = IndexEntry(hive, sub, position);
      return 1;
    }
    position -= sub.count;
  }
  return 0;
}

bool IsDefaultName(std::string_view name) { return name == "@"; }

// Copies big data into `out` (cleared first). False when the segment list or a segment is corrupt.
bool ReadBigData(Hive& hive, std::uint32_t vk_cell, std::uint32_t db_pos, std::uint32_t length,
                 std::vector<std::uint8_t>& out) {
  // The record holds a 16-bit segment count at +2 and the cell of the segment list at +4. The list
  // has 4 bytes per segment, and a 16-bit count times 4 cannot overflow 32 bits.
  const std::uint32_t count = Le16(hive.buffer, db_pos + 2);
  const std::uint32_t list = RecordAt(hive, Le32(hive.buffer, db_pos + 4), count * 4);
  // The data cannot be larger than the hive: segments listed many times must not make it grow.
  if (!list || length > hive.data_end || std::uint64_t{count} * kHiveBigDataSegment < length) {
    Say(hive, "GetValueData: big data of vk at 0x%x is corrupt", vk_cell);
    return false;
  }
  out.clear();
  out.reserve(length);
  for (std::uint32_t i = 0; i < count && out.size() < length; ++i) {
    // Each segment but the last gives kHiveBigDataSegment bytes, and the last gives what is still
    // owed. Only that part has to lie inside the segment's record.
    const std::uint32_t part = std::min<std::uint32_t>(length - static_cast<std::uint32_t>(out.size()),
                                                       kHiveBigDataSegment);
    const std::uint32_t pos = RecordAt(hive, Le32(hive.buffer, list + 4 * i), part);
    if (!pos) {
      Say(hive, "GetValueData: big data segment %u of vk at 0x%x is corrupt", i, vk_cell);
      return false;
    }
    out.insert(out.end(), hive.buffer.begin() + pos, hive.buffer.begin() + pos + part);
  }
  if (out.size() != length) {
    Say(hive, "GetValueData: big data of vk at 0x%x is short", vk_cell);
    return false;
  }
  return true;
}

}  // namespace

namespace hive_detail {

// The first subkey of `key` called `name`. 1 found, 0 not found, -1 corrupt index.
int FindSubkey(Hive& hive, const KeyRef& key, std::string_view name, KeyRef& found) {
  // The visitor returns true only for a match, and `found` is written only then, so callers may
  // use it only after a result of 1. A subkey that is unreadable or nameless is logged and treated
  // as no match, not as a corrupt index.
  return VisitSubkeyIndex(hive, key, [&](const IndexRef&, const IndexRef& leaf, std::uint32_t, std::uint32_t e) {
    const std::uint32_t cell = IndexEntry(hive, leaf, e);
    KeyRef candidate;
    if (!KeyAt(hive, cell, candidate)) {
      Say(hive, "ERROR: not 'nk' node! (strange?)");
      return false;
    }
    bool wide = false;
    const std::string_view stored = KeyName(hive, candidate, wide);
    if (stored.empty()) {
      Say(hive, "[No name]");
      return false;
    }
    if (!NameEquals(stored, wide, name)) return false;
    found = candidate;
    return true;
  });
}

}  // namespace hive_detail

// Walks `path` one component at a time and returns a cell offset, or 0 on failure. Nodes passed in
// are a cell offset plus 4, but the result is the bare cell, so a caller must add 4 before using a
// returned key as a node. With `want_value` the last component names a value and the result is its
// vk cell.
std::uint32_t trav_path(Hive& hive, std::uint32_t start_node, std::string_view path, bool want_value) {
  std::size_t i = 0;
  std::uint32_t node = start_node;
  // A single leading backslash makes the path absolute and replaces start_node with the root. Two
  // leading backslashes are an escaped backslash that begins the first name, so such a path stays
  // relative to start_node.
  if (!path.empty() && path[0] == '\\' && !(path.size() > 1 && path[1] == '\\')) {
    node = 0;
    i = 1;
  }
  if (node == 0) node = RootCell(hive) + 4;
  KeyRef current;
  if (!NodeKey(hive, node, current)) {
    Say(hive, "trav_path: Error: Not a 'nk' node!");
    return 0;
  }
  for (;;) {
    std::string component;
    bool more = false;
    // Collects one component. A doubled backslash stands for one literal backslash in the name,
    // and a single one ends the component. So a\\b\c gives the component a\b and then c. `more`
    // records that a separator was seen, so a path ending in a single backslash yields one last,
    // empty component.
    while (i < path.size()) {
      if (path[i] == '\\') {
        if (i + 1 < path.size() && path[i + 1] == '\\') {
          component.push_back('\\');
          i += 2;
          continue;
        }
        ++i;
        more = true;
        break;
      }
      component.push_back(path[i++]);
    }
    if (!more && want_value) {
      const int index = FindValueIndex(hive, current.cell + 4, component);
      if (index < 0) return 0;
      ValueListRef list;
      // The result needs no check, because FindValueIndex has just read the same list from the
      // same key, and the index it returned lies within that list.
      ValueListOf(hive, current, list);
      return Le32(hive.buffer, list.pos + 4 * static_cast<std::uint32_t>(index));
    }
    if (component == "..") {
      // At the root, ".." stays where it is, and the root's own parent field is never followed.
      if (current.cell != RootCell(hive)) {
        KeyRef parent;
        if (!KeyAt(hive, Le32(hive.buffer, current.pos + kNkParent), parent)) {
          Say(hive, "trav_path: Error: Not a 'nk' node!");
          return 0;
        }
        current = parent;
      }
    } else if (!component.empty() && component != ".") {
      KeyRef child;
      if (FindSubkey(hive, current, component, child) != 1) return 0;
      current = child;
    }
    if (!more) return current.cell;
  }
}

// Returns 1 with `key` filled, 0 past the last subkey and -1 on an error. The caller starts
// `position` at 0 and passes it back unchanged. It advances only on 1, so repeating the call after
// -1 meets the same entry again. Nothing else is kept between calls: each one finds its place in
// the index anew.
int ex_next(std::uint32_t node, Hive& hive, std::uint32_t& position, HiveSubkey& key) {
  KeyRef parent;
  if (!NodeKey(hive, node, parent)) {
    Say(hive, "ex_next error: Not a 'nk' node at 0x%0x", node);
    return -1;
  }
  std::uint32_t cell = 0;
  const int r = SubkeyCellAt(hive, parent, position, cell);
  if (r == 0) return 0;
  if (r < 0) {
    Say(hive, "ex_next: subkey index of nk at 0x%0x is corrupt", parent.cell);
    return -1;
  }
  KeyRef child;
  if (!KeyAt(hive, cell, child)) {
    Say(hive, "ex_next: ERROR: not 'nk' node at 0x%0x", cell);
    return -1;
  }
  bool wide = false;
  const std::string_view name = KeyName(hive, child, wide);
  // A nameless subkey is logged but still returned, with an empty name, so one such entry does not
  // end the enumeration.
  if (name.empty()) Say(hive, "ex_next: nk at 0x%0x has no name!", cell);
  key.offset = cell;
  key.name.assign(name);
  key.wide_name = wide;
  ++position;
  return 1;
}

// Uses the same results and the same `position` cursor as ex_next, but over the key's value list.
// An unreadable vk ends the scan with -1, whereas FindValueIndex steps over it.
int ex_next_v(std::uint32_t node, Hive& hive, HiveValueInfo& value, std::uint32_t& position) {
  KeyRef key;
  if (!NodeKey(hive, node, key)) {
    Say(hive, "ex_next_v: Not a 'nk' node at 0x%0x", node);
    return -1;
  }
  ValueListRef list;
  if (!ValueListOf(hive, key, list)) {
    Say(hive, "ex_next_v: value list of nk at 0x%0x is corrupt", key.cell);
    return -1;
  }
  if (position >= list.count) return 0;
  const std::uint32_t cell = Le32(hive.buffer, list.pos + 4 * position);
  std::uint32_t pos = 0;
  if (!ValueAt(hive, cell, pos)) {
    Say(hive, "ex_next_v: hit non valuekey (vk) node during scan at offs 0x%0x", cell);
    return -1;
  }
  bool wide = false;
  const std::string_view name = ValueName(hive, pos, wide);
  const std::uint32_t raw = Le32(hive.buffer, pos + kVkDataLength);
  value.offset = cell;
  // The default value is stored without a name and is reported as "@", the name FindValueIndex
  // accepts for it.
  value.name = name.empty() ? std::string("@") : std::string(name);
  value.wide_name = name.empty() ? false : wide;
  value.type = Le32(hive.buffer, pos + kVkType);
  value.flags = Le16(hive.buffer, pos + kVkFlags);
  // The top bit of the length field marks data kept in the vk itself, and the other bits are the
  // size. A raw length of 0x80000004 is 4 inline bytes, and 0x00000004 is 4 bytes in a separate
  // cell. The size is passed on as stored; read_value_view is where inline lengths above 4 are
  // refused.
  value.is_inline = (raw & kInlineBit) != 0;
  value.size = raw & ~kInlineBit;
  value.inline_data = value.is_inline && value.size > 0 ? Le32(hive.buffer, pos + kVkDataOffset) : 0;
  ++position;
  return 1;
}

// Returns the slot in the value list, or -1 for an empty name, an unreadable key or list, or no
// match. Unreadable values are skipped but keep their slot number, so callers can use the index
// directly as list.pos + 4 * index.
int FindValueIndex(Hive& hive, std::uint32_t node, std::string_view name) {
  KeyRef key;
  ValueListRef list;
  if (name.empty() || !NodeKey(hive, node, key) || !ValueListOf(hive, key, list)) return -1;
  for (std::uint32_t i = 0; i < list.count; ++i) {
    std::uint32_t pos = 0;
    if (!ValueAt(hive, Le32(hive.buffer, list.pos + 4 * i), pos)) continue;
    bool wide = false;
    const std::string_view stored = ValueName(hive, pos, wide);
    // "@" matches only a value with no stored name, so it is never compared with the stored names.
    if (IsDefaultName(name) ? stored.empty() : NameEquals(stored, wide, name)) return static_cast<int>(i);
  }
  return -1;
}

// Returns the data without copying where it can: the span points into the hive buffer, or into
// `scratch` for big data, and holds only while both stay unchanged. An empty span means a value
// without data, and nullopt means corrupt data.
std::optional<std::span<const std::uint8_t>> read_value_view(Hive& hive, std::uint32_t vk_offset,
                                                             std::vector<std::uint8_t>& scratch) {
  std::uint32_t pos = 0;
  if (!ValueAt(hive, vk_offset, pos)) {
    Say(hive, "GetValueData: not a 'vk' node at 0x%x", vk_offset);
    return std::nullopt;
  }
  const std::span<const std::uint8_t> bytes = hive.buffer;
  const std::uint32_t raw = Le32(bytes, pos + kVkDataLength);
  if (raw & kInlineBit) {
    // 0x80000000 is inline data of no bytes (hive writers store empty data so); the data-offset
    // field then holds nothing of the value.
    const std::uint32_t length = raw & ~kInlineBit;
    if (length > 4) {
      Say(hive, "GetValueData: inline data of %u bytes in vk at 0x%x is corrupt", length, vk_offset);
      return std::nullopt;
    }
    // Inline data sits in the data-offset field itself, so a raw length of 0x80000002 gives the
    // first two bytes of that field.
    return bytes.subspan(pos + kVkDataOffset, length);
  }
  if (raw == 0) return std::span<const std::uint8_t>{};
  const std::uint32_t data_cell = Le32(bytes, pos + kVkDataOffset);
  // Only hives of minor version 4 or later, with data longer than one segment, can use a "db"
  // record. If the cell has no such signature, the data is read below as one plain record.
  if (hive.minor_version >= 4 && raw > kHiveBigDataSegment) {
    const std::uint32_t db = RecordAt(hive, data_cell, 8);
    if (db && Le16(bytes, db) == kSigDb) {
      if (!ReadBigData(hive, vk_offset, db, raw, scratch)) return std::nullopt;
      return std::span<const std::uint8_t>(scratch);
    }
  }
  const std::uint32_t data = RecordAt(hive, data_cell, raw);
  if (!data) {
    Say(hive, "GetValueData: data of vk at 0x%x lies outside the hive", vk_offset);
    return std::nullopt;
  }
  return bytes.subspan(data, raw);
}

std::optional<std::vector<std::uint8_t>> read_value_data(Hive& hive, std::uint32_t vk_offset) {
  std::vector<std::uint8_t> scratch;
  const auto view = read_value_view(hive, vk_offset, scratch);
  if (!view) return std::nullopt;
  // Big data is already in `scratch`, so that vector is returned as it is. A view into the hive is
  // copied, which lets the result outlive changes to the hive buffer.
  if (view->data() == scratch.data()) return scratch;
  return std::vector<std::uint8_t>(view->begin(), view->end());
}

std::optional<std::vector<std::uint8_t>> GetValueData(std::string_view name, Hive& hive, std::uint32_t node) {
  // The value is looked up by its whole name, not through trav_path: value names may hold
  // backslashes ("C:\x.dll" under SharedDLLs), and a path split there would reach another value.
  const int index = FindValueIndex(hive, node, name);
  if (index < 0) return std::nullopt;
  KeyRef key;
  ValueListRef list;
  // Neither result is tested, because FindValueIndex succeeded with the same node and the hive has
  // not changed since.
  NodeKey(hive, node, key);
  ValueListOf(hive, key, list);
  return read_value_data(hive, Le32(hive.buffer, list.pos + 4 * static_cast<std::uint32_t>(index)));
}
