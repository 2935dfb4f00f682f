#pragma once
// Whether something that starts automatically is malicious, and why: one ordered chain of checks
// for a file (a process image, a module, a file named by a registry value), and the judgement of a
// registry entry by its name, its data and the files its data names. Each check writes a
// "[CHECK] ..." line to the debug log, so a support engineer can read why a verdict was reached.
#include <cstdint>
#include <string>
#include <vector>

#include "detect/file_fact_cache.h"
#include "platform/system_info.h"
#include "report/file_record.h"

struct SignatureDb;
struct PatternLists;
struct ScanObjects;
struct DebugLog;
struct RegistryEntry;

// What the file being judged is; the numbering is fixed (logged and compared by callers).
enum ClassifyMode : std::int32_t {
  kClassifyProcessImage = 0,  // the image of a running process
  kClassifyRegistryFile = 1,  // a file named by a registry value
  kClassifyRunDllTarget = 2,  // the DLL that follows rundll32.exe in one registry value
  kClassifyModule = 3,        // a module loaded in a process
};

// The questions about a file that the chain asks the machine; the test build answers them itself.
struct FileFacts {
  // Attributes readable and not a directory.
  bool (*is_file)(const std::wstring& path);
  // Whether the file carries a trusted signature; `signer` gets the simple display name of the
  // signer certificate (the catalog's for a catalog-signed file, else the file's own; may be empty).
  bool (*signature)(const std::wstring& path, std::wstring& signer);
  // The file's size, times and attributes, which tell whether facts learned earlier in the run
  // still hold; without it nothing is kept.
  FileStampReader stamp = nullptr;
};

// How much one run judged: registry-type entries (values, services, tasks, startup items) and
// files (each pass of a file through the chain). Read by the scan's summary line in the log.
struct ClassifyTally {
  std::uint32_t entries = 0;
  std::uint32_t files = 0;
  std::uint32_t looked_up = 0;  // entries decided by a name list alone (class identifiers, services)
};

// Everything the chain reads. Every pointer but external_system and tally must be set.
struct ClassifyContext {
  SignatureDb* db = nullptr;
  const PatternLists* lists = nullptr;
  const ScanObjects* objects = nullptr;       // processes, quarantine_files, previous_run_files
  const SystemInfo* system = nullptr;         // the running system's folders
  const SystemInfo* external_system = nullptr;  // used while lists->external is set
  DebugLog* log = nullptr;
  const FileFacts* facts = nullptr;
  ClassifyTally* tally = nullptr;      // counted into when set
  FileFactCache* file_cache = nullptr;  // the run's file facts, when kept
};

// Judges one file: `name` without folder, `path` its full path (or just the name). `owner` gets the
// family found by a list lookup, `reason` the reason tag; for a registry entry both are its
// reason_text (the two may be the same string). `category` is the registry entry's, -1 from the
// process scanners. With `residue_pass` only the white lists, the well-known names and the residue
// of earlier findings can decide. A file signed by a publisher of SIGNERS_WL is not flagged for its
// folder or a name of digits alone ("[CHECK] TrustedSigner"; `owner` then gets the publisher's
// family). True when the file is malicious.
bool classify_file(const ClassifyContext& context, const std::wstring& name, const std::wstring& path,
                   std::wstring& owner, std::wstring& reason, ClassifyMode mode, std::int32_t category,
                   bool residue_pass);

// Judges a registry entry whose data names `files` (from split_command_line). An autorun entry that
// runs a DLL through rundll32 is flagged "BLACKLISTDLL" unless FILES_WL_DLL or a listed publisher's
// signature vouches for the DLL. Writes the entry's
// reason_text, refills entry.files with the flagged files (is_file and signer filled), and sets
// `flagged` on every examined record. True when the entry is malicious.
bool classify_entry(const ClassifyContext& context, RegistryEntry& entry, std::vector<FileRecord>& files);

// Whether judging the file would read its content (MD5, byte signatures): false when a white list
// vouches for it or its well-known name condemns it first. Logs nothing.
bool chain_reads_content(const ClassifyContext& context, const std::wstring& name, const std::wstring& path,
                         ClassifyMode mode);
// Whether a rule that judges a file by its name or folder alone could go on to ask whether the
// file's signature is trusted (a name of digits, a folder suspicious for an entry of `category`, a
// library rundll32 runs from an autorun entry).
// Logs nothing.
bool chain_may_ask_trust(const ClassifyContext& context, const std::wstring& name, const std::wstring& path,
                         ClassifyMode mode, std::int32_t category);

// "12345", "1234.exe" and "7.dll" are made of digits; "", "abc.exe" and "12a4" are not: with a dot
// fourth from the end only the part before it counts.
bool is_made_of_digits(const std::wstring& text);
