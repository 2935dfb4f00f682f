// Times one load of a hive file plus a full walk that reads every key name, value name, value type
// and value data, as hivex_bench.c does with libhivex. Prints the time in milliseconds and what was
// read; hive_bench.sh compares the two. Built optimised and without sanitizers by hive_bench.sh.
#include <chrono>
#include <cstdio>
#include <vector>

#include "hive/hive_file.h"

namespace {

// What was read, in the same units as hivex_bench.c: names in characters (8-bit bytes or UTF-16
// units, which for the benchmark's ASCII names are what hivex's UTF-8 holds) and their code sum,
// data in bytes and their sum.
struct Totals {
  unsigned long long keys = 0;
  unsigned long long values = 0;
  unsigned long long name_chars = 0;
  unsigned long long name_sum = 0;
  unsigned long long data_bytes = 0;
  unsigned long long data_sum = 0;
  unsigned long long type_sum = 0;
  unsigned long long errors = 0;
};

void CountName(std::string_view name, bool wide, Totals& totals) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
  if (!wide) {
    totals.name_chars += name.size();
    for (unsigned char c : name) totals.name_sum += c;
    return;
  }
  totals.name_chars += name.size() / 2;
  for (std::size_t i = 0; i + 1 < name.size(); i += 2) totals.name_sum += bytes[i] | (bytes[i + 1] << 8);
}

void CountValues(Hive& hive, std::uint32_t node, std::vector<std::uint8_t>& scratch, Totals& totals) {
  HiveValueCursor values;
  if (!begin_values(hive, node, values)) {
    ++totals.errors;
    return;
  }
  HiveValueView value;
  for (int r = 0; (r = next_value(hive, values, value)) != 0;) {
    if (r < 0) {
      ++totals.errors;
      continue;
    }
    ++totals.values;
    totals.type_sum += value.type;
    CountName(value.name, value.wide_name, totals);
    const auto data = read_value_view(hive, value.offset, scratch);
    if (!data) {
      ++totals.errors;
      continue;
    }
    totals.data_bytes += data->size();
    for (std::uint8_t b : *data) totals.data_sum += b;
  }
}

// Depth first in index order, as hivex_bench.c walks; the depth bound keeps a looping index from
// running away.
void WalkKey(Hive& hive, std::uint32_t node, std::uint32_t depth, std::vector<std::uint8_t>& scratch,
             Totals& totals) {
  ++totals.keys;
  CountValues(hive, node, scratch, totals);
  HiveSubkeyCursor subkeys;
  if (!begin_subkeys(hive, node, subkeys)) {
    ++totals.errors;
    return;
  }
  HiveKeyView key;
  for (int r = 0; (r = next_subkey(hive, subkeys, key)) != 0;) {
    if (r < 0) {
      ++totals.errors;
      continue;
    }
    CountName(key.name, key.wide_name, totals);
    if (depth < 512) WalkKey(hive, key.offset + 4, depth + 1, scratch, totals);
  }
}

void Walk(Hive& hive, std::uint32_t root, Totals& totals) {
  std::vector<std::uint8_t> scratch;  // big data only
  HiveKeyView key;
  if (!read_key_view(hive, root, key)) {
    ++totals.errors;
    return;
  }
  CountName(key.name, key.wide_name, totals);
  WalkKey(hive, root, 0, scratch, totals);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s HIVE\n", argv[0]);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  auto hive = load_hive(argv[1]);
  if (!hive) {
    std::fprintf(stderr, "%s: not loaded\n", argv[1]);
    return 1;
  }
  Totals totals;
  Walk(*hive, trav_path(*hive, 0, "\\", false) + 4, totals);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.1f ms keys=%llu values=%llu name_chars=%llu name_sum=%llu type_sum=%llu data_bytes=%llu "
              "data_sum=%llu errors=%llu\n",
              ms, totals.keys, totals.values, totals.name_chars, totals.name_sum, totals.type_sum, totals.data_bytes,
              totals.data_sum, totals.errors);
  return totals.errors == 0 ? 0 : 1;
}
