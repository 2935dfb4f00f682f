#pragma once
// The full-Scan benchmark: a prefix seeded like a well-used Windows 7 machine, a plain reference
// walk over the same registry and files, and the real program's Scan over it.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// Where the seeded machine keeps what its autoruns name; the walk reads the same places.
struct BenchLayout {
  std::vector<std::wstring> startup_folders;  // every profile's and the common one
  std::wstring tasks_folder;                  // the task service's folder of our tasks
};

struct SeedCounts {
  std::uint32_t class_ids = 0;
  std::uint32_t services = 0;
  std::uint32_t run_values = 0;
  std::uint32_t startup_items = 0;
  std::uint32_t tasks = 0;
  std::uint32_t files = 0;
  std::uint64_t file_bytes = 0;
};

// Seeds the prefix (deterministic: the same machine every run). False with `why` on a failure.
bool SeedMachine(SeedCounts& counts, std::string& why);
BenchLayout MachineLayout();

struct WalkCounts {
  std::uint32_t keys = 0;     // keys opened
  std::uint32_t values = 0;   // values read
  std::uint32_t entries = 0;  // autorun-type objects: class ids, services, Run values, startup items, tasks
  std::uint32_t files = 0;    // distinct files read whole
  std::uint64_t bytes = 0;
};

// Enumerates the keys the Scan reads and reads every file they and the folders name, once.
WalkCounts ReferenceWalk();

// A Run-family key the machine carries values in: root, path, registry view flag.
struct BenchRunKey {
  HKEY root;
  const wchar_t* path;
  REGSAM view;
};
const std::vector<BenchRunKey>& BenchRunKeys();
