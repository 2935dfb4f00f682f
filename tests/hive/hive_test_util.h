#pragma once
// Helpers of the hive tests: the shared test hives, scratch copies, byte patches, and (on the host)
// the hivex tools as an independent reader and writer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "hive/hive_file.h"

namespace hive_test {

namespace fs = std::filesystem;

inline fs::path HivesDir() {
  const char* dir = std::getenv("OX_TESTDATA_DIR");
  return fs::path(dir ? dir : "testdata") / "hives";
}

inline std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A folder of its own for one test, removed afterwards.
struct Scratch {
  fs::path dir;
  Scratch() {
    static std::atomic<int> counter{0};
    dir = fs::temp_directory_path() /
          ("ox-hive-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" +
           std::to_string(counter++));
    fs::create_directories(dir);
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  // A writable copy of a shared test hive (the shared files are read-only).
  fs::path Copy(const std::string& shared_name, const std::string& as = "") const {
    const fs::path to = dir / (as.empty() ? shared_name : as);
    WriteBytes(to, ReadBytes(HivesDir() / shared_name));
    return to;
  }
};

inline std::string Narrow(const fs::path& path) { return path.string(); }

inline std::unique_ptr<Hive> Load(const fs::path& path) {
  HiveMessages failure;
  auto hive = load_hive(Narrow(path), &failure);
  EXPECT_TRUE(hive) << path << ": " << (failure.lines.empty() ? "" : failure.lines.back());
  return hive;
}

inline std::unique_ptr<Hive> LoadShared(const std::string& name) {
  return load_hive_bytes(name, ReadBytes(HivesDir() / name));
}

inline bool HasMessage(const HiveMessages& messages, const std::string& text) {
  for (const std::string& line : messages.lines) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// The node (cell + 4) of the key at `path`, or 0.
inline std::uint32_t Node(Hive& hive, const std::string& path) {
  const std::uint32_t cell = trav_path(hive, 0, path, false);
  return cell ? cell + 4 : 0;
}

inline std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A copy of a loaded hive's bytes (its buffer may be a view of its file).
inline std::vector<std::uint8_t> Image(const Hive& hive) { return {hive.buffer.begin(), hive.buffer.end()}; }

inline std::vector<std::string> SubkeyNames(Hive& hive, std::uint32_t node) {
  std::vector<std::string> names;
  HiveSubkey key;
  for (std::uint32_t position = 0; ex_next(node, hive, position, key) == 1;) names.push_back(key.name);
  return names;
}

inline std::vector<std::string> ValueNames(Hive& hive, std::uint32_t node) {
  std::vector<std::string> names;
  HiveValueInfo value;
  for (std::uint32_t position = 0; ex_next_v(node, hive, value, position) == 1;) names.push_back(value.name);
  return names;
}

inline std::uint32_t Le32At(std::span<const std::uint8_t> b, std::size_t pos) {
  return b[pos] | (b[pos + 1] << 8) | (b[pos + 2] << 16) | (static_cast<std::uint32_t>(b[pos + 3]) << 24);
}
inline void PutLe32At(std::span<std::uint8_t> b, std::size_t pos, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[pos + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void PutLe16At(std::span<std::uint8_t> b, std::size_t pos, std::uint16_t v) {
  b[pos] = static_cast<std::uint8_t>(v);
  b[pos + 1] = static_cast<std::uint8_t>(v >> 8);
}

// File position of the record of the cell at cell offset `cell`.
inline std::size_t RecordPos(std::uint32_t cell) { return 0x1000u + cell + 4; }

#ifndef _WIN32
// Runs a hivexsh script (commands on standard input) against `hive`; returns what it printed on
// both streams, and its exit status in `status`.
inline std::string Hivexsh(const fs::path& hive, const std::string& script, int* status = nullptr,
                           bool write = false) {
  const fs::path script_file = fs::path(hive).concat(".cmds");
  {
    std::ofstream out(script_file);
    out << script;
  }
  const std::string command = std::string("hivexsh ") + (write ? "-w " : "") + "'" + hive.string() + "' < '" +
                              script_file.string() + "' 2>&1";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
    const int rc = pclose(pipe);
    if (status) *status = rc;
  } else if (status) {
    *status = -1;
  }
  fs::remove(script_file);
  return output;
}

// A hive written by hivexsh: a copy of hivex-minimal with `script` applied and committed.
inline fs::path MakeHivexHive(const Scratch& scratch, const std::string& name, const std::string& script) {
  const fs::path path = scratch.Copy("hivex-minimal", name);
  int status = 0;
  const std::string output = Hivexsh(path, script + "commit\n", &status, true);
  EXPECT_EQ(status, 0) << output;
  return path;
}
#endif

}  // namespace hive_test
