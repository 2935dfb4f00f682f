#pragma once
// The exit codes of the console program and the rules that choose them from a run's results.
#include <cstdint>
#include <vector>

struct ScanObjects;
struct KernelInfo;
struct UndoResult;

enum CliExitCode : int {
  kExitNothingFound = 0,
  kExitFindings = 1,  // scan: something was found; delete: everything selected was removed
  kExitSomeFailed = 2,
  kExitCannotStart = 3,
};

// Whether the run found anything: a bad process or window, a registry entry, a particular file, a
// hook outside the white list, or a detected family (an infected boot sector counts through its
// family). `kernel` may be null.
bool HasFindings(const ScanObjects& objects, const KernelInfo* kernel, const std::vector<std::uint32_t>& families);

// Whether a removal of the run failed: a registry entry whose status is an error ("ERROR [0x5]"),
// or a file whose removal failed.
bool HasFailedRemovals(const ScanObjects& objects);

// scan: 0 nothing found, 1 findings.
int ScanExitCode(const ScanObjects& objects, const KernelInfo* kernel, const std::vector<std::uint32_t>& families);
// delete: 0 nothing found, 2 when a removal failed or a backup of the run failed its closing check,
// else 1.
int DeleteExitCode(const ScanObjects& objects, const KernelInfo* kernel, const std::vector<std::uint32_t>& families);
// undo: 3 when no such run was found, 2 when an item the run changed was not put back, 1 when
// something was put back and nothing left, 0 when the run had nothing to put back.
int UndoExitCode(const UndoResult& result);
