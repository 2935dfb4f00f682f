// Times one load of a hive file plus a full walk that reads every value's data. Prints the time in
// milliseconds and what was walked. Built optimised and without sanitizers by hive_bench.sh.
#include <chrono>
#include <cstdio>
#include <vector>

#include "hive/hive_file.h"

namespace {

struct Totals {
  std::uint64_t keys = 0;
  std::uint64_t values = 0;
  std::uint64_t bytes = 0;
  std::uint64_t errors = 0;
};

// Keys are visited with an explicit stack; the depth bound keeps a looping index from running away.
void Walk(Hive& hive, std::uint32_t root, Totals& totals) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack{{root, 0}};
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    ++totals.keys;
    HiveValueInfo value;
    for (std::uint32_t position = 0; ex_next_v(node, hive, value, position) == 1;) {
      ++totals.values;
      if (auto data = read_value_data(hive, value.offset)) {
        totals.bytes += data->size();
      } else {
        ++totals.errors;
      }
    }
    HiveSubkey key;
    for (std::uint32_t position = 0; ex_next(node, hive, position, key) == 1;) {
      if (depth < 512) stack.emplace_back(key.offset + 4, depth + 1);
    }
  }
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
  std::printf("%.1f ms keys=%llu values=%llu data_bytes=%llu errors=%llu\n", ms,
              static_cast<unsigned long long>(totals.keys), static_cast<unsigned long long>(totals.values),
              static_cast<unsigned long long>(totals.bytes), static_cast<unsigned long long>(totals.errors));
  return totals.errors == 0 ? 0 : 1;
}
