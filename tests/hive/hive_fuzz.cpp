// Fuzz target: any bytes as a hive. Loads them, walks every key and value with its data (through the
// positional calls and through the cursors, which must agree), then edits
// (replace, delete a value, delete a key tree) and checks that a hive whose cell chains were sound
// stays sound and loads again.
#include <cstdlib>

#include "tests/hive/hive_walker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto hive = load_hive_bytes("fuzz", std::vector<std::uint8_t>(data, data + size));
  if (!hive) return 0;
  // The cursors read exactly what the positional calls read, damage included.
  if (WalkHive(*hive, true, 20000).text != WalkHiveByCursor(*hive, 20000).text) std::abort();
  const bool sound = !(hive->state & kHiveNoAlloc);

  const std::uint32_t root = trav_path(*hive, 0, "\\", false);
  if (root == 0) return 0;
  HiveSubkey key;
  std::uint32_t position = 0;
  const bool has_key = ex_next(root + 4, *hive, position, key) == 1;
  for (std::uint32_t node : {root + 4, has_key ? key.offset + 4 : 0u}) {
    if (node == 0) continue;
    HiveValueInfo value;
    position = 0;
    if (ex_next_v(node, *hive, value, position) != 1) continue;
    GetValueData(value.name, *hive, node);
    put_buf2val(value.name, *hive, node, std::vector<std::uint8_t>(3, 0x61));
    put_buf2val(value.name, *hive, node, std::vector<std::uint8_t>(61, 0x62));
    del_value(node, *hive, value.name);
  }
  if (has_key && !key.wide_name) {
    std::uint32_t code = 0;
    rdel_keys(*hive, key.name, root + 4, code);
  }
  if (sound) {
    if (!check_cell_chains(*hive)) std::abort();
    auto again = load_hive_bytes("again", std::vector<std::uint8_t>(hive->buffer.begin(), hive->buffer.end()));
    if (!again || (again->state & kHiveNoAlloc)) std::abort();
    WalkHive(*again, true, 20000);
  }
  return 0;
}
