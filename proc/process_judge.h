#pragma once
// Whether a running process is flagged: the structural rules (rundll32 hosts, explorer's modules,
// a svchost.exe not started by the service manager) and the classification chain, and the residue
// pass that flags what is left of files already queued for quarantine. The Win32 checks they call
// are function pointers, so the decisions can be read and tested apart from the system.
#include <cstdint>
#include <string>
#include <vector>

#include "report/file_record.h"
#include "report/scan_objects.h"

inline constexpr std::uint32_t kNoProcessId = 0xFFFFFFFFu;

struct JudgeCalls {
  void* state;
  // The rundll32 rule: true when a file its command line names is flagged (and queued).
  bool (*check_rundll32)(void* state, ProcessEntry& entry, bool residue);
  // Judges, unloads and reports the modules of the process; the process itself is never flagged.
  void (*check_modules)(void* state, ProcessEntry& entry, bool residue);
  // The classification chain for a process image (reason into tag, owner into tag2).
  bool (*classify)(void* state, ProcessEntry& entry);
};

struct ClassifyContext;

// The classification chain for a process image (reason into tag, owner into tag2): what the first
// pass kills a process for when no structural rule applies. An image signed by a publisher of
// SIGNERS_WL is not flagged for its folder or a name of digits alone.
bool classify_process_image(const ClassifyContext& context, ProcessEntry& entry);

// The first pass. rundll32.exe: its command line decides; explorer.exe: only its modules are
// judged; "svchost.exe" (this letter case only) whose parent is not services.exe (when that is
// known): kind 1, tag "SVCHOST"; anything else: the classification chain.
bool judge_process(const JudgeCalls& calls, ProcessEntry& entry, std::uint32_t services_pid);

// The residue pass: rundll32.exe and explorer.exe as above with the residue flag; a process without
// a path is never flagged; otherwise flagged "RESIDUE" when a queued file matches its name and path.
bool judge_residue(const JudgeCalls& calls, ProcessEntry& entry, const std::vector<FileRecord>& quarantine);

// Whether the residue pass has this running process in the store already (a first pass's row kept
// alive by -nokill): a process row (not a module's) with the same id and the same image path, letter
// case ignored. The id alone is not enough: ids are reused, and a process started after the first
// pass under a listed process's old id is a different process.
bool already_listed(const ScanObjects& objects, const ProcessEntry& entry);

struct SignatureDb;
struct PatternLists;
struct SystemInfo;

// A process hidden from the snapshot, tag "HIDDEN". Never reported when FILES_WL names it; flagged
// when its path lies in a suspicious folder, its name is made of digits, FILES_BL or FILES_BL_PATHS
// name it, or it is a well-known system file out of place (tag2 gets the family, when any). False
// means "not reported".
bool judge_hidden(SignatureDb& db, const PatternLists& lists, const SystemInfo& folders, ProcessEntry& entry);
