// Editing: deleting values and key trees, replacing value data. Every edit checks the cells it is
// about to change before it changes anything, so a refused edit leaves the buffer as it was.
#include <algorithm>

#include "hive/hive_internal.h"

using namespace hive_detail;

namespace {

// Windows refuses deeper trees; deeper ones here are damage, or a cycle through the index lists.
constexpr std::uint32_t kMaxTreeDepth = 512;

// Where a subkey sits in its parent's index: the top index, and for an "ri" the leaf index holding
// it and the leaf's number.
struct SubkeySlot {
  IndexRef top;
  IndexRef leaf;
  std::uint32_t leaf_number = 0;
  std::uint32_t entry = 0;
};

// Finds the first index entry for which match(cell) holds. 1 found, 0 not found, -1 unreadable.
template <typename Match>
int LocateSubkey(const Hive& hive, const KeyRef& parent, SubkeySlot& slot, Match&& match) {
  return VisitSubkeyIndex(hive, parent,
                          [&](const IndexRef& top, const IndexRef& leaf, std::uint32_t s, std::uint32_t e) {
                            if (!match(IndexEntry(hive, leaf, e))) return false;
                            slot = {top, leaf, s, e};
                            return true;
                          });
}

// The bytes of `index` without entry `skip`.
std::vector<std::uint8_t> IndexWithout(const Hive& hive, const IndexRef& index, std::uint32_t skip) {
  std::vector<std::uint8_t> out(4 + (index.count - 1) * index.stride);
  PutLe16(out, 0, index.kind);
  PutLe16(out, 2, static_cast<std::uint16_t>(index.count - 1));
  std::size_t at = 4;
  for (std::uint32_t e = 0; e < index.count; ++e) {
    if (e == skip) continue;
    const auto from = hive.buffer.begin() + index.pos + 4 + e * index.stride;
    std::copy(from, from + index.stride, out.begin() + at);
    at += index.stride;
  }
  return out;
}

std::uint32_t SubkeyCount(const Hive& hive, const KeyRef& key) { return Le32(hive.buffer, key.pos + kNkSubkeyCount); }
std::uint32_t ValueCount(const Hive& hive, const KeyRef& key) { return Le32(hive.buffer, key.pos + kNkValueCount); }

// Takes entry `skip` out of `index`. A new cell of the smaller size replaces the old one when a free
// cell can hold it; otherwise the entries move up inside the old cell, which is then larger than it
// needs to be. A hive saved from a live key has little free space, so a deletion from a big
// index (the Services key) must not depend on finding room for a copy of it. Returns the new
// cell, or 0 when the index was shrunk in place.
std::uint32_t ReplaceIndex(Hive& hive, const IndexRef& index, std::uint32_t skip) {
  const std::vector<std::uint8_t> bytes = IndexWithout(hive, index, skip);
  const auto size = static_cast<std::uint32_t>(bytes.size());
  // Looked for first, so that a full hive does not log an allocation failure for a deletion that
  // still succeeds.
  const std::uint32_t fresh = find_free(hive, (size + 4 + 7) & ~7u, 0, 0xFFFFFFFFu) ? alloc_block(hive, index.cell, size) : 0;
  if (fresh) {
    fill_block(hive, fresh, bytes);
    free_block(hive, index.cell);
    return fresh;
  }
  std::copy(bytes.begin(), bytes.end(), hive.buffer.begin() + index.pos);
  std::fill_n(hive.buffer.begin() + index.pos + bytes.size(), index.stride, 0);
  hive.state |= kHiveChanged;
  return 0;
}

// Removes the empty key `child` from `parent` at `slot` and frees its cells.
int DelKeyCell(Hive& hive, const KeyRef& parent, const SubkeySlot& slot, const KeyRef& child, const char* name) {
  if (SubkeyCount(hive, child) != 0 || ValueCount(hive, child) != 0) {
    Say(hive, "del_key: subkey %s has subkeys or values. Not deleted.", name);
    return 4;
  }
  if (hive.state & kHiveNoAlloc) {
    Say(hive, "free_block: ERROR: Hive %s is in no allocation safe mode,space not freed. Operation will fail!",
        hive.file_name.c_str());
    return 5;
  }
  const bool ri = slot.top.kind == kSigRi;
  if (!IsCellStart(hive, parent.cell) || !IsCellStart(hive, slot.leaf.cell) || !IsCellStart(hive, child.cell) ||
      (ri && !IsCellStart(hive, slot.top.cell))) {
    Say(hive, "del_key: cells of %s do not lie on their page's chain. Not deleted", name);
    return 2;
  }
  // The class name is freed only when it is a cell of its own, never one that this edit still uses.
  const std::uint32_t class_cell = Le32(hive.buffer, child.pos + kNkClass);
  const bool free_class = Le16(hive.buffer, child.pos + kNkClassLength) != 0 && RecordAt(hive, class_cell, 0) &&
                          IsCellStart(hive, class_cell) && class_cell != parent.cell && class_cell != child.cell &&
                          class_cell != slot.leaf.cell && class_cell != slot.top.cell;

  const std::uint32_t index_field = parent.pos + kNkSubkeyIndex;
  if (slot.leaf.count > 1) {
    const std::uint32_t fresh = ReplaceIndex(hive, slot.leaf, slot.entry);
    if (fresh && ri) {
      PutLe32(hive.buffer, slot.top.pos + 4 + slot.leaf_number * 4, fresh);
    } else if (fresh) {
      PutLe32(hive.buffer, index_field, fresh);
    }
  } else if (ri) {
    Say(hive, "del_key: need to delete ri-entry! %x - %s", slot.top.cell, name);
    if (slot.top.count > 1) {
      if (const std::uint32_t fresh = ReplaceIndex(hive, slot.top, slot.leaf_number)) PutLe32(hive.buffer, index_field, fresh);
    } else {
      Say(hive, "del_key: last ri deleted for %x", slot.top.cell);
      PutLe32(hive.buffer, index_field, kHiveNoOffset);
      free_block(hive, slot.top.cell);
    }
    free_block(hive, slot.leaf.cell);
  } else {
    PutLe32(hive.buffer, index_field, kHiveNoOffset);
    free_block(hive, slot.leaf.cell);
  }
  if (free_class) free_block(hive, class_cell);
  free_block(hive, child.cell);
  const std::uint32_t count = SubkeyCount(hive, parent);
  if (count > 0) PutLe32(hive.buffer, parent.pos + kNkSubkeyCount, count - 1);
  hive.state |= kHiveChanged;
  return 0;
}

// True when `cell` is the value data (or big-data part) that `owner` alone names, so freeing it
// cannot take a cell from under a live record. Otherwise the cell stays allocated and a line says
// so: a leaked cell costs some free space, a freed live key costs the key.
bool OwnsData(Hive& hive, CellReferences& refs, std::uint32_t cell, std::uint32_t owner, std::uint32_t vk_cell,
              bool db_expected) {
  const char* why = nullptr;
  if (!db_expected && HasRecordSignature(hive, cell)) {
    why = "holds a record";
  } else if (!OnlyNamedBy(hive, refs, cell, owner)) {
    why = "is named by other records too";
  }
  if (!why) return true;
  Say(hive, "FreeValueData: cell 0x%x named as data by vk at 0x%x %s, left allocated", cell, vk_cell, why);
  return false;
}

// Frees the data of the value at `vk_pos` (cell `vk_cell`): the data cell, or for big data its
// segments, their list and the "db" cell. Inline data has nothing to free. Only cells that are
// this value's own are freed (OwnsData).
void FreeValueData(Hive& hive, CellReferences& refs, std::uint32_t vk_cell, std::uint32_t vk_pos) {
  const std::uint32_t raw = Le32(hive.buffer, vk_pos + kVkDataLength);
  if ((raw & kInlineBit) || raw == 0) return;
  const std::uint32_t data_cell = Le32(hive.buffer, vk_pos + kVkDataOffset);
  if (data_cell == vk_cell || !RecordAt(hive, data_cell, 0)) return;
  const std::uint32_t db = RecordAt(hive, data_cell, 8);
  if (hive.minor_version >= 4 && raw > kHiveBigDataSegment && db && Le16(hive.buffer, db) == kSigDb) {
    if (!OwnsData(hive, refs, data_cell, vk_cell, vk_cell, true)) return;
    const std::uint32_t count = Le16(hive.buffer, db + 2);
    const std::uint32_t list_cell = Le32(hive.buffer, db + 4);
    const std::uint32_t list = RecordAt(hive, list_cell, count * 4);
    if (list && OwnsData(hive, refs, list_cell, data_cell, vk_cell, false)) {
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t segment = Le32(hive.buffer, list + 4 * i);
        // A segment listed twice is named twice and stays.
        if (RecordAt(hive, segment, 0) && OwnsData(hive, refs, segment, list_cell, vk_cell, false))
          free_block(hive, segment);
      }
      free_block(hive, list_cell);
    }
    free_block(hive, data_cell);
    return;
  }
  if (OwnsData(hive, refs, data_cell, vk_cell, vk_cell, false)) free_block(hive, data_cell);
}

// Gives the value at `vk_cell` a fresh data cell of `length` bytes, preferring the vk's page, and
// frees the old one. False (nothing changed) when no free cell is large enough.
bool alloc_val_data(Hive& hive, std::uint32_t vk_cell, std::uint32_t vk_pos, std::uint32_t length) {
  const std::uint32_t old_cell = Le32(hive.buffer, vk_pos + kVkDataOffset);
  const std::uint32_t fresh = alloc_block(hive, vk_cell, length);
  if (!fresh) return false;
  // A damaged data offset may name the free cell that was just handed out: that is the new data.
  if (fresh != old_cell) {
    CellReferences refs;
    FreeValueData(hive, refs, vk_cell, vk_pos);
  }
  PutLe32(hive.buffer, vk_pos + kVkDataOffset, fresh);
  PutLe32(hive.buffer, vk_pos + kVkDataLength, length);
  return true;
}

struct Snapshot {
  std::vector<std::uint8_t> buffer;
  std::uint32_t state, used_cells, free_cells;
  std::uint64_t used_bytes, free_bytes;
};

Snapshot Take(const Hive& hive) {
  return {{hive.buffer.begin(), hive.buffer.end()}, hive.state, hive.used_cells, hive.free_cells, hive.used_bytes,
          hive.free_bytes};
}

void Restore(Hive& hive, Snapshot& s) {
  // Only pages that differ are written back: a page of a mapped hive that was never written stays
  // shared with the file instead of being copied.
  constexpr std::size_t kPage = 4096;
  for (std::size_t at = 0; at < s.buffer.size(); at += kPage) {
    const std::size_t n = std::min(kPage, s.buffer.size() - at);
    if (!std::equal(s.buffer.begin() + at, s.buffer.begin() + at + n, hive.buffer.begin() + at))
      std::copy_n(s.buffer.begin() + at, n, hive.buffer.begin() + at);
  }
  hive.state = s.state;
  hive.used_cells = s.used_cells;
  hive.free_cells = s.free_cells;
  hive.used_bytes = s.used_bytes;
  hive.free_bytes = s.free_bytes;
}

int DelAllValues(Hive& hive, std::uint32_t node, CellReferences& refs) {
  KeyRef key;
  if (!NodeKey(hive, node, key) || !IsCellStart(hive, key.cell)) {
    Say(hive, "del_allvalues: Key pointer not to 'nk' node!");
    return 2;
  }
  if (ValueCount(hive, key) == 0) return 6;
  if (hive.state & kHiveNoAlloc) {
    Say(hive, "free_block: ERROR: Hive %s is in no allocation safe mode,space not freed. Operation will fail!",
        hive.file_name.c_str());
    return 5;
  }
  ValueListRef list;
  if (ValueListOf(hive, key, list)) {
    for (std::uint32_t i = 0; i < list.count; ++i) {
      const std::uint32_t vk_cell = Le32(hive.buffer, list.pos + 4 * i);
      std::uint32_t vk = 0;
      // A vk listed twice is already free the second time and is skipped here.
      if (vk_cell == key.cell || vk_cell == list.cell || !ValueAt(hive, vk_cell, vk)) {
        Say(hive, "del_vk: Key pointer not to 'vk' node!");
        continue;
      }
      FreeValueData(hive, refs, vk_cell, vk);
      free_block(hive, vk_cell);
    }
    if (list.cell != key.cell) free_block(hive, list.cell);
  } else {
    // A list that cannot be read cannot be freed either; dropping the reference only leaks it.
    Say(hive, "del_allvalues: value list of nk at 0x%x is corrupt, its cells stay allocated", key.cell);
  }
  PutLe32(hive.buffer, key.pos + kNkValueList, kHiveNoOffset);
  PutLe32(hive.buffer, key.pos + kNkValueCount, 0);
  hive.state |= kHiveChanged;
  return 0;
}

int RdelTree(Hive& hive, const KeyRef& parent, const KeyRef& child, const std::string& name, std::uint32_t depth,
             std::vector<std::uint32_t>& ancestors, CellReferences& refs) {
  if (depth > kMaxTreeDepth || std::find(ancestors.begin(), ancestors.end(), child.cell) != ancestors.end()) {
    Say(hive, "rdel_keys: key <%s> at 0x%x lies on its own path, tree is corrupt", name.c_str(), child.cell);
    return 2;
  }
  ancestors.push_back(child.cell);
  // Every pass deletes one key (or fails), so the loop ends even when the count field lies.
  while (SubkeyCount(hive, child) > 0) {
    std::uint32_t position = 0;
    HiveSubkey first;
    if (ex_next(child.cell + 4, hive, position, first) != 1) {
      Say(hive, "rdel_keys: key <%s> counts subkeys that its index does not hold", name.c_str());
      return 2;
    }
    KeyRef grandchild;
    KeyAt(hive, first.offset, grandchild);
    const int code =
        RdelTree(hive, child, grandchild, PrintableName(first.name, first.wide_name), depth + 1, ancestors, refs);
    if (code != 0) return code;
  }
  ancestors.pop_back();
  const int values = DelAllValues(hive, child.cell + 4, refs);
  if (values != 0 && values != 6) return values;
  // Located only now: the subtree's deletion may have replaced index cells.
  SubkeySlot slot;
  if (LocateSubkey(hive, parent, slot, [&](std::uint32_t cell) { return cell == child.cell; }) != 1) {
    Say(hive, "rdel_keys: key <%s> is no longer in its parent's index", name.c_str());
    return 2;
  }
  return DelKeyCell(hive, parent, slot, child, name.c_str());
}

}  // namespace

int del_value(std::uint32_t node, Hive& hive, std::string_view name) {
  if (name.empty()) return 1;
  KeyRef key;
  if (!NodeKey(hive, node, key)) {
    Say(hive, "del_value: Key pointer not to 'nk' node!");
    return 1;
  }
  ValueListRef list;
  if (ValueCount(hive, key) == 0) {
    Say(hive, "del_value: Key has no values!");
    return 1;
  }
  const int index = FindValueIndex(hive, node, name);
  if (index < 0) {
    Say(hive, "del_value: value %s not found!", std::string(name).c_str());
    return 1;
  }
  ValueListOf(hive, key, list);
  if (!IsCellStart(hive, list.cell) || !IsCellStart(hive, key.cell)) {
    Say(hive, "del_value: value list of %s does not lie on its page's chain", std::string(name).c_str());
    return 1;
  }
  for (std::uint32_t i = static_cast<std::uint32_t>(index); i + 1 < list.count; ++i) {
    PutLe32(hive.buffer, list.pos + 4 * i, Le32(hive.buffer, list.pos + 4 * (i + 1)));
  }
  PutLe32(hive.buffer, list.pos + 4 * (list.count - 1), 0);
  PutLe32(hive.buffer, key.pos + kNkValueCount, list.count - 1);
  if (list.count == 1) PutLe32(hive.buffer, key.pos + kNkValueList, kHiveNoOffset);
  hive.state |= kHiveChanged;
  return 0;
}

int del_allvalues(Hive& hive, std::uint32_t node) {
  CellReferences refs;
  return DelAllValues(hive, node, refs);
}

int del_key(Hive& hive, std::uint32_t parent_node, std::string_view name) {
  KeyRef parent;
  if (!NodeKey(hive, parent_node, parent)) {
    Say(hive, "add_key: current ptr not nk");
    return 2;
  }
  if (SubkeyCount(hive, parent) == 0) {
    Say(hive, "del_key: key has no subkeys!");
    return 3;
  }
  const std::string text(name);
  SubkeySlot slot;
  KeyRef child;
  const int found = LocateSubkey(hive, parent, slot, [&](std::uint32_t cell) {
    bool wide = false;
    return KeyAt(hive, cell, child) && NameEquals(KeyName(hive, child, wide), wide, name);
  });
  if (found < 0) {
    const std::uint32_t index = RecordAt(hive, Le32(hive.buffer, parent.pos + kNkSubkeyIndex), 2);
    Say(hive, "del_key: index other than 'lf', 'li' or 'lh' not supported yet. 0x%04x",
        index ? Le16(hive.buffer, index) : 0u);
    return 2;
  }
  if (found == 0) {
    Say(hive, "del_key: subkey %s not found!", text.c_str());
    return 1;
  }
  return DelKeyCell(hive, parent, slot, child, text.c_str());
}

int rdel_keys(Hive& hive, std::string_view name, std::uint32_t parent_node, std::uint32_t& code) {
  code = 1;
  if (name.empty()) return 1;
  const std::string text(name);
  KeyRef parent;
  KeyRef child;
  if (!NodeKey(hive, parent_node, parent)) {
    Say(hive, "Error: Not a 'nk' node!");
    code = 2;
    return 2;
  }
  const int found = FindSubkey(hive, parent, name, child);
  if (found == 0) {
    Say(hive, "rdel_keys: Key <%s> not found", text.c_str());
    return 1;
  }
  if (found < 0) {
    Say(hive, "Error: Not a 'nk' node!");
    code = 2;
    return 2;
  }
  // A tree can fail half-way (damage deep down, no room for a shrunk index): the whole hive goes
  // back to how it was, so no half-deleted tree is ever written.
  Snapshot before = Take(hive);
  std::vector<std::uint32_t> ancestors{parent.cell};
  // One gathering of references serves the whole tree: cells freed on the way only make it more
  // careful, and cells allocated on the way (shrunk indexes) are never taken for value data.
  CellReferences refs;
  const int result = RdelTree(hive, parent, child, text, 0, ancestors, refs);
  if (result != 0) Restore(hive, before);
  code = static_cast<std::uint32_t>(result);
  return result;
}

std::uint32_t put_buf2val(std::string_view name, Hive& hive, std::uint32_t node, std::span<const std::uint8_t> data) {
  const std::string text(name);
  const int index = FindValueIndex(hive, node, name);
  if (index < 0) {
    Say(hive, "put_buf2val: value %s not found!", text.c_str());
    return 0;
  }
  if (data.empty() || data.size() > kHiveMaxFileSize) {
    Say(hive, "put_buf2val: %s : %u bytes of data not written", text.c_str(), static_cast<unsigned>(data.size()));
    return 0;
  }
  KeyRef key;
  ValueListRef list;
  NodeKey(hive, node, key);
  ValueListOf(hive, key, list);
  const std::uint32_t vk_cell = Le32(hive.buffer, list.pos + 4 * static_cast<std::uint32_t>(index));
  std::uint32_t vk = 0;
  ValueAt(hive, vk_cell, vk);
  if (!IsCellStart(hive, vk_cell)) {
    Say(hive, "put_buf2val: %s : vk does not lie on its page's chain", text.c_str());
    return 0;
  }
  const auto length = static_cast<std::uint32_t>(data.size());
  const std::uint32_t raw = Le32(hive.buffer, vk + kVkDataLength);
  const bool was_inline = (raw & kInlineBit) != 0;
  const std::uint32_t current = raw & ~kInlineBit;
  // Big data must be written as "db" segments, which this library does not build; one plain cell
  // of that size would read back wrong in Windows.
  if (hive.minor_version >= 4 && ((!was_inline && current > kHiveBigDataSegment) || length > kHiveBigDataSegment)) {
    Say(hive, "put_buf2val: %s : big data values (over %u bytes) are not written", text.c_str(), kHiveBigDataSegment);
    return 0;
  }
  if (was_inline && current > 4) {
    Say(hive, "put_buf2val: %s : inline data of %u bytes is corrupt", text.c_str(), current);
    return 0;
  }
  if (was_inline && length <= 4) {
    // Stays in the vk: the length keeps the inline bit, the data fills the data-offset field.
    PutLe32(hive.buffer, vk + kVkDataOffset, 0);
    std::copy(data.begin(), data.end(), hive.buffer.begin() + vk + kVkDataOffset);
    PutLe32(hive.buffer, vk + kVkDataLength, kInlineBit | length);
    hive.state |= kHiveChanged;
    return length;
  }
  if (was_inline || length != current) {
    if (!alloc_val_data(hive, vk_cell, vk, length)) {
      Say(hive, "put_buf2val: %s : alloc_val_data failed!", text.c_str());
      return 0;
    }
  }
  const std::uint32_t cell = Le32(hive.buffer, vk + kVkDataOffset);
  if (!RecordAt(hive, cell, length) || !IsCellStart(hive, cell) || cell == vk_cell) {
    Say(hive, "put_buf2val: %s : data cell is corrupt", text.c_str());
    return 0;
  }
  fill_block(hive, cell, data);
  hive.state |= kHiveChanged;
  return length;
}
