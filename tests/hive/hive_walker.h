#pragma once
// A full walk of a loaded hive through the library's public calls, shared by the tests and the
// fuzz target. It renders what it saw as text ("\key\sub" lines and "  name=type:hex" lines) so two
// walks can be compared, and guards against index lists that lead back to a key already on the
// path (the library itself never recurses, its callers do).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "hive/hive_file.h"

struct HiveWalk {
  std::string text;
  std::uint32_t keys = 0;
  std::uint32_t values = 0;
  std::uint32_t errors = 0;  // -1 results and unreadable data
  std::uint32_t cycles = 0;  // keys met again on their own path
  // Index lists that name one key many times make the tree a graph with far more paths than
  // cells; the walk stops at this many keys.
  std::uint32_t max_keys = 1000000;
  bool truncated = false;
};

inline std::string HexBytes(const std::vector<std::uint8_t>& data) {
  std::string out;
  char two[3];
  for (std::uint8_t b : data) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

inline std::string WalkName(const std::string& raw, bool wide) {
  std::string out;
  for (wchar_t c : HiveNameToWide(raw, wide)) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      char code[12];
      std::snprintf(code, sizeof code, "<%x>", static_cast<unsigned>(c));
      out += code;
    }
  }
  return out;
}

inline void WalkKey(Hive& hive, std::uint32_t node, const std::string& path, std::vector<std::uint32_t>& on_path,
                    HiveWalk& walk, bool with_data) {
  if (std::find(on_path.begin(), on_path.end(), node) != on_path.end() || on_path.size() > 512) {
    ++walk.cycles;
    return;
  }
  if (walk.keys >= walk.max_keys) {
    walk.truncated = true;
    return;
  }
  on_path.push_back(node);
  ++walk.keys;
  walk.text += (path.empty() ? std::string("\\") : path) + "\n";
  HiveValueInfo value;
  std::uint32_t position = 0;
  int r = 0;
  while ((r = ex_next_v(node, hive, value, position)) == 1) {
    ++walk.values;
    std::string line = "  " + WalkName(value.name, value.wide_name) + "=" + std::to_string(value.type) + ":";
    if (with_data) {
      auto data = read_value_data(hive, value.offset);
      if (data) {
        line += HexBytes(*data);
      } else {
        line += "?";
        ++walk.errors;
      }
    }
    walk.text += line + "\n";
  }
  if (r < 0) ++walk.errors;
  HiveSubkey key;
  position = 0;
  while ((r = ex_next(node, hive, position, key)) == 1) {
    WalkKey(hive, key.offset + 4, path + "\\" + WalkName(key.name, key.wide_name), on_path, walk, with_data);
  }
  if (r < 0) ++walk.errors;
  on_path.pop_back();
}

// The same walk and text through the cursors and views (begin_values, next_value, read_value_view,
// begin_subkeys, next_subkey). A list ends at its first bad entry here too, as ex_next_v and ex_next
// end there, so that the two texts of one hive can be compared.
inline void WalkKeyByCursor(Hive& hive, std::uint32_t node, const std::string& path,
                            std::vector<std::uint32_t>& on_path, std::vector<std::uint8_t>& scratch, HiveWalk& walk) {
  if (std::find(on_path.begin(), on_path.end(), node) != on_path.end() || on_path.size() > 512) {
    ++walk.cycles;
    return;
  }
  if (walk.keys >= walk.max_keys) {
    walk.truncated = true;
    return;
  }
  on_path.push_back(node);
  ++walk.keys;
  walk.text += (path.empty() ? std::string("\\") : path) + "\n";
  HiveValueCursor values;
  if (begin_values(hive, node, values)) {
    HiveValueView value;
    int r = 0;
    while ((r = next_value(hive, values, value)) == 1) {
      ++walk.values;
      const std::string name = value.name.empty() ? "@" : WalkName(std::string(value.name), value.wide_name);
      std::string line = "  " + name + "=" + std::to_string(value.type) + ":";
      if (const auto data = read_value_view(hive, value.offset, scratch)) {
        line += HexBytes(std::vector<std::uint8_t>(data->begin(), data->end()));
      } else {
        line += "?";
        ++walk.errors;
      }
      walk.text += line + "\n";
    }
    if (r < 0) ++walk.errors;
  } else {
    ++walk.errors;
  }
  HiveSubkeyCursor subkeys;
  if (begin_subkeys(hive, node, subkeys)) {
    HiveKeyView key;
    int r = 0;
    while ((r = next_subkey(hive, subkeys, key)) == 1) {
      WalkKeyByCursor(hive, key.offset + 4, path + "\\" + WalkName(std::string(key.name), key.wide_name), on_path,
                      scratch, walk);
    }
    if (r < 0) ++walk.errors;
  } else {
    ++walk.errors;
  }
  on_path.pop_back();
}

inline HiveWalk WalkHiveByCursor(Hive& hive, std::uint32_t max_keys = 1000000) {
  HiveWalk walk;
  walk.max_keys = max_keys;
  std::vector<std::uint32_t> on_path;
  std::vector<std::uint8_t> scratch;
  const std::uint32_t root = trav_path(hive, 0, "\\", false);
  if (root == 0) {
    ++walk.errors;
    return walk;
  }
  WalkKeyByCursor(hive, root + 4, "", on_path, scratch, walk);
  return walk;
}

inline HiveWalk WalkHive(Hive& hive, bool with_data = true, std::uint32_t max_keys = 1000000) {
  HiveWalk walk;
  walk.max_keys = max_keys;
  std::vector<std::uint32_t> on_path;
  const std::uint32_t root = trav_path(hive, 0, "\\", false);
  if (root == 0) {
    ++walk.errors;
    return walk;
  }
  WalkKey(hive, root + 4, "", on_path, walk, with_data);
  return walk;
}
