// Reading many keys and values without copies: cursors over value lists and subkey indexes, and
// views of names. Each cursor checks its list once; every entry is checked when reached.
#include "hive/hive_internal.h"

using namespace hive_detail;

bool read_key_view(Hive& hive, std::uint32_t node, HiveKeyView& key) {
  KeyRef found;
  if (!NodeKey(hive, node, found)) return false;
  bool wide = false;
  key.name = KeyName(hive, found, wide);
  key.wide_name = wide;
  // The offset of the cell itself, which may differ from `node`: RdelTree, for one, passes cell +
  // 4 as a node.
  key.offset = found.cell;
  return true;
}

bool begin_values(Hive& hive, std::uint32_t node, HiveValueCursor& cursor) {
  KeyRef key;
  ValueListRef list;
  if (!NodeKey(hive, node, key)) {
    Say(hive, "begin_values: Not a 'nk' node at 0x%0x", node);
    return false;
  }
  if (!ValueListOf(hive, key, list)) {
    Say(hive, "begin_values: value list of nk at 0x%0x is corrupt", key.cell);
    return false;
  }
  // Set only on success, so a failed call leaves the caller's cursor as it was.
  cursor = {list.pos, list.count, 0};
  return true;
}

int next_value(Hive& hive, HiveValueCursor& cursor, HiveValueView& value) {
  if (cursor.position >= cursor.count) return 0;
  // The position moves on before the entry is checked, so after a -1 the next call goes on with
  // the following value instead of meeting the bad one again.
  const std::uint32_t cell = Le32(hive.buffer, cursor.list + 4 * cursor.position++);
  std::uint32_t pos = 0;
  if (!ValueAt(hive, cell, pos)) {
    Say(hive, "next_value: hit non valuekey (vk) node at offs 0x%0x", cell);
    return -1;
  }
  bool wide = false;
  value.name = ValueName(hive, pos, wide);
  value.wide_name = wide;
  value.offset = cell;
  value.type = Le32(hive.buffer, pos + kVkType);
  // The top bit only tells that the data sits inside the vk; without masking it, 4 inline bytes
  // would read as a huge size.
  value.size = Le32(hive.buffer, pos + kVkDataLength) & ~kInlineBit;
  return 1;
}

// The cursor holds buffer positions, and del_key may move an index to a new cell, so a cursor must
// be begun again after such an edit.
bool begin_subkeys(Hive& hive, std::uint32_t node, HiveSubkeyCursor& cursor) {
  KeyRef key;
  if (!NodeKey(hive, node, key)) {
    Say(hive, "begin_subkeys: Not a 'nk' node at 0x%0x", node);
    return false;
  }
  if (Le32(hive.buffer, key.pos + kNkSubkeyCount) == 0) {
    // With all counts 0 the first next_subkey returns 0; the index offset is not read, as a key
    // without subkeys need not have one.
    cursor = {};
    return true;
  }
  IndexRef top;
  if (!IndexAt(hive, Le32(hive.buffer, key.pos + kNkSubkeyIndex), top)) {
    Say(hive, "begin_subkeys: subkey index of nk at 0x%0x is corrupt", key.cell);
    return false;
  }
  cursor = {};
  // For an "ri" leaf_count stays 0, which makes the first next_subkey load leaf list 0.
  if (top.kind == kSigRi) {
    cursor.top = top.pos;
    cursor.top_count = top.count;
  } else {
    cursor.leaf = top.pos;
    cursor.leaf_count = top.count;
    cursor.stride = top.stride;
  }
  return true;
}

int next_subkey(Hive& hive, HiveSubkeyCursor& cursor, HiveKeyView& key) {
  // A loop rather than a single test, so that empty leaf lists are passed over.
  while (cursor.entry >= cursor.leaf_count) {
    if (cursor.next_leaf >= cursor.top_count) return 0;
    IndexRef leaf;
    // An "ri" holds leaf lists only; refusing a nested "ri" also rules out an "ri" listing itself.
    if (!IndexAt(hive, Le32(hive.buffer, cursor.top + 4 + 4 * cursor.next_leaf), leaf) || leaf.kind == kSigRi) {
      Say(hive, "next_subkey: leaf list %u of an 'ri' index is corrupt", cursor.next_leaf);
      // Ends the cursor: later calls return 0. A bad key entry further down costs only that entry.
      cursor.next_leaf = cursor.top_count;
      cursor.leaf_count = 0;
      return -1;
    }
    ++cursor.next_leaf;
    cursor.leaf = leaf.pos;
    cursor.leaf_count = leaf.count;
    cursor.stride = leaf.stride;
    cursor.entry = 0;
  }
  // Entries follow the 4 bytes of kind and count: with a stride of 8, entry 2 lies at leaf + 20.
  const std::uint32_t cell = Le32(hive.buffer, cursor.leaf + 4 + cursor.entry++ * cursor.stride);
  KeyRef child;
  if (!KeyAt(hive, cell, child)) {
    Say(hive, "next_subkey: ERROR: not 'nk' node at 0x%0x", cell);
    return -1;
  }
  bool wide = false;
  key.name = KeyName(hive, child, wide);
  key.wide_name = wide;
  key.offset = cell;
  return 1;
}
