// The built-in shadow name lists against the published table they were generated from
// (../shared/reference): every index of every version, and the list each system gets.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/shadow_names.h"

namespace {

// Rows of "index,xp,server2003,vista,win7".
std::vector<std::vector<std::string>> ReadCsv(const char* path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> cells;
    std::stringstream fields(line);
    std::string cell;
    while (std::getline(fields, cell, ',')) cells.push_back(cell);
    if (!line.empty() && line.back() == ',') cells.emplace_back();
    rows.push_back(cells);
  }
  return rows;
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

TEST(ShadowNamesCsv, EachSystemsListIsItsColumn) {
  const std::vector<std::vector<std::string>> rows = ReadCsv(OX_SHADOW_NAMES_CSV);
  ASSERT_GT(rows.size(), 800u) << OX_SHADOW_NAMES_CSV;
  struct Case {
    std::uint32_t os_id;
    std::size_t column;
  };
  // XP, Server 2003, Vista, Windows 7, and the fourth list (Vista's window system).
  for (const Case& c : {Case{2, 1}, Case{3, 2}, Case{4, 3}, Case{5, 4}, Case{7, 3}}) {
    SCOPED_TRACE(c.os_id);
    const ShadowNameList names = ShadowNamesForOs(c.os_id);
    std::size_t last = 0;
    for (const std::vector<std::string>& row : rows) {
      ASSERT_EQ(row.size(), 5u);
      const std::uint32_t index = static_cast<std::uint32_t>(std::stoul(row[0]));
      const std::string& name = row[c.column];
      if (name.empty()) {
        if (index < names.size()) EXPECT_EQ(names[index], nullptr) << index;
        continue;
      }
      last = index;
      EXPECT_EQ(ShadowServiceName(names, index), Wide(name)) << index;
    }
    EXPECT_EQ(names.size(), last + 1) << "the list ends at the column's last service";
  }
}

}  // namespace
