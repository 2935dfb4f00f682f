/*
 * Turns the argument words into one CliArgs, or into a refusal that carries only its reason. Help
 * and version are looked for in passes of their own, then a single loop reads the remaining words
 * from left to right and stops at the first one it cannot accept. Rules that tie an option to a
 * command wait until the loop has ended, so options may stand before or after their command. The
 * run name is the exception, since it is recognised only once undo has been read.
 */
#include "app/cli/cli_args.h"

#include "app/cli/cli_exit.h"
#include "platform/text.h"

namespace {

bool IsHelp(const std::wstring& word) {
  return equal_ignoring_case(word, L"--help") || equal_ignoring_case(word, L"-h") || word == L"-?" || word == L"/?";
}

// "a,B,,c" -> "a", "b", "c"; false when no id is left.
bool SplitIds(const std::wstring& text, std::vector<std::wstring>& ids) {
  // For "a,B,,c" the start moves 0, 2, 4, 5: the pass at 4 finds a comma at once and drops the
  // empty id, and the pass at 5 finds none and takes the rest. The start then becomes 7, past the
  // size of 6, and the loop ends. A trailing comma makes start equal to the size, which substr
  // still accepts and answers with an empty id.
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(L',', start);
    if (comma == std::wstring::npos) comma = text.size();
    std::wstring id = to_lower(text.substr(start, comma - start));
    if (!id.empty()) ids.push_back(id);
    start = comma + 1;
  }
  return !ids.empty();
}

// Builds a fresh CliArgs, so nothing read before the bad word leaks out and the command stays
// kNone.
CliArgs Refuse(const std::wstring& why) {
  CliArgs refused;
  refused.error = why;
  return refused;
}

}  // namespace

CliArgs ParseCliArgs(const std::vector<std::wstring>& arguments) {
  // This pass looks at every word, the values of options included, so "--json --help" asks for
  // help. It runs before the version pass, so help wins when both are given.
  for (const std::wstring& word : arguments) {
    if (IsHelp(word)) return CliArgs{CliCommand::kHelp};
  }
  for (const std::wstring& word : arguments) {
    if (equal_ignoring_case(word, L"--version")) return CliArgs{CliCommand::kVersion};
  }
  CliArgs args;
  bool has_json = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::wstring& word = arguments[i];
    // Guards each read of arguments[i + 1]; an option that needs a value is refused when it is the
    // last word.
    const bool has_value = i + 1 < arguments.size();
    if (equal_ignoring_case(word, L"-nodriver")) {
      args.no_driver = true;
    } else if (equal_ignoring_case(word, L"-nokill")) {
      args.no_kill = true;
    } else if (equal_ignoring_case(word, L"--json")) {
      if (!has_value || arguments[i + 1].empty()) return Refuse(L"--json needs a file name");
      // The increment consumes the value, so the loop does not read the file name as a word of its
      // own.
      args.json_path = arguments[++i];
      has_json = true;
    } else if (equal_ignoring_case(word, L"--only") || equal_ignoring_case(word, L"--except")) {
      const bool only = equal_ignoring_case(word, L"--only");
      std::vector<std::wstring>& ids = only ? args.only : args.except;
      // A non-empty list proves that the option came before, because an earlier use that left no
      // id has already been refused.
      if (!ids.empty()) return Refuse(word + L" is given twice");
      // The bounds test must stay first: it keeps SplitIds from reading past the end. The word is
      // a reference to the option's own element, so the message still names the option after i has
      // moved on.
      if (!has_value || !SplitIds(arguments[++i], ids)) return Refuse(word + L" needs finding ids (ID,ID,...)");
    } else if (equal_ignoring_case(word, L"--force")) {
      args.force = true;
    } else if (equal_ignoring_case(word, L"scan") || equal_ignoring_case(word, L"delete") ||
               equal_ignoring_case(word, L"undo")) {
      // The command is set only in this branch, so kNone means that no command word has been seen
      // yet.
      if (args.command != CliCommand::kNone) return Refuse(L"only one command may be given");
      args.command = equal_ignoring_case(word, L"scan")     ? CliCommand::kScan
                     : equal_ignoring_case(word, L"delete") ? CliCommand::kDelete
                                                            : CliCommand::kUndo;
    } else if (args.command == CliCommand::kUndo && args.run.empty() && !word.empty() && word[0] != L'-') {
      // Only the first plain word after undo lands here; a second one falls through to the refusal
      // below. The command words are tested earlier, so "undo scan" is refused as a second command
      // and not taken as a run name.
      args.run = word;
    } else {
      return Refuse(L"unknown argument: " + word);
    }
  }
  if (args.command == CliCommand::kNone) return Refuse(L"no command given (scan, delete, undo)");
  // From here on the whole line has been read, so "--force undo" passes just as "undo --force"
  // does.
  if (args.force && args.command != CliCommand::kUndo) return Refuse(L"--force goes with undo only");
  if (has_json && args.command != CliCommand::kScan && args.command != CliCommand::kDelete) {
    return Refuse(L"--json goes with scan and delete only");
  }
  if ((!args.only.empty() || !args.except.empty()) && args.command != CliCommand::kDelete) {
    return Refuse(L"--only and --except go with delete only");
  }
  if (!args.only.empty() && !args.except.empty()) return Refuse(L"--only and --except exclude each other");
  return args;
}

std::wstring CliHelpText(const std::wstring& program_name) {
  // The exit codes in the text come from the CliExitCode constants, so the help follows when a
  // value there changes.
  auto code = [](int value) { return std::to_wstring(value); };
  return L"Usage: " + program_name + L" COMMAND [OPTIONS] [-nodriver] [-nokill]\n"
         L"\n"
         L"Commands:\n"
         L"  scan [--json FILE]      pre-scan (ends known malicious processes), then the full scan; nothing is\n"
         L"                          removed. Writes the text report on the desktop, the JSON report to FILE,\n"
         L"                          and keeps the findings (LastScan.json in the quarantine folder) for delete.\n"
         L"  delete [--only ID,...|--except ID,...] [--json FILE]\n"
         L"                          removes the findings of the last scan (all of them, only the given ids, or\n"
         L"                          all but the given ids; the ids are the \"id\" fields of the JSON report),\n"
         L"                          each change backed up in the quarantine folder. A finding the last scan did\n"
         L"                          not list is removed too, as in the window program. The JSON report then\n"
         L"                          tells each removal's backup. A second delete needs a new scan.\n"
         L"  undo [RUN] [--force]    puts back what a delete run changed, from that run's own backups (the\n"
         L"                          newest run, or RUN: an OX_Run_... manifest of the quarantine folder),\n"
         L"                          newest change first. A file, value, key or task that exists again, or\n"
         L"                          was changed since, is left unless --force (what it replaces is kept in\n"
         L"                          the quarantine folder first). Prints what it restored and what not.\n"
         L"  --help                  this text\n"
         L"  --version               the program's version\n"
         L"\n"
         L"Switches:\n"
         L"  -nodriver               do not load the kernel driver (it is loaded on 32-bit Windows only)\n"
         L"  -nokill                 report processes, never end them\n"
         L"\n"
         L"Progress goes to the standard error stream. Exit codes:\n"
         L"  " + code(kExitNothingFound) + L"  nothing found (undo: the run had nothing to put back)\n"
         L"  " + code(kExitFindings) + L"  scan: findings; delete: everything selected was removed; undo: everything\n"
         L"     was put back\n"
         L"  " + code(kExitSomeFailed) + L"  delete: some removals failed; undo: something was not put back\n"
         L"  " + code(kExitCannotStart) +
         L"  the run could not start: not an administrator, another instance running, the signature\n"
         L"     database damaged, bad arguments, delete without an earlier scan, or undo without such a run\n";
}
