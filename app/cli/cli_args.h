#pragma once
// The command line of the console program: one command word, its options and the two switches of
// the window program, read without Win32 so that every rule is checked on any host.
#include <string>
#include <vector>

enum class CliCommand { kNone, kHelp, kVersion, kScan, kDelete, kUndo };

struct CliArgs {
  CliCommand command = CliCommand::kNone;
  std::wstring json_path;            // scan or delete --json FILE; empty: no JSON file
  std::vector<std::wstring> only;    // delete --only ID,...: the finding ids, in lower case
  std::vector<std::wstring> except;  // delete --except ID,...
  std::wstring run;                  // undo RUN: the run's manifest name; empty: the newest run
  bool force = false;                // undo --force: replace what exists again or was changed since
  bool no_driver = false;            // -nodriver
  bool no_kill = false;              // -nokill
  std::wstring error;                // why the arguments were refused; the command is then kNone
};

// Reads the arguments after the program name. "--help" (or "-h", "-?", "/?") and "--version" win
// over everything else; otherwise exactly one of "scan", "delete", "undo" must be given, case
// ignored. "--json FILE" belongs to scan and delete, "--only" and "--except" (comma-separated,
// not both) to delete, one run name (a word that is not an option) and "--force" to undo; "-nodriver"
// and "-nokill" (any case) go with any command. Anything else, a missing value or a second command
// fills `error`: {"scan", "--only", "a"} -> error; {"undo", "OX_Run_20261217-230000", "--force"} ->
// undo of that run, forced.
CliArgs ParseCliArgs(const std::vector<std::wstring>& arguments);

// The --help text: usage, the commands, the switches and the exit codes.
std::wstring CliHelpText(const std::wstring& program_name);
