#pragma once
// The lists read from the database once at start-up and consulted for every name the scanners
// meet: the name patterns (families known by the shape of a name, such as runs of digits), the
// particular files, and the byte signatures; with the two small pattern languages they use.
#include <cstdint>
#include <string>
#include <vector>

#include "db/byte_signature.h"
#include "platform/system_info.h"
#include "platform/text.h"

// Token kinds of a compiled name pattern.
enum PatternTokenKind : std::int32_t {
  kTokenNone = 0,     // a brace group with no kind before it
  kTokenDigits = 1,   // "#"
  kTokenLiteral = 4,  // any other character
  kTokenAny = 5       // "*"
};

struct PatternToken {
  std::int32_t kind = kTokenNone;
  wchar_t ch = L'$';      // the literal of kind 4; "$" otherwise
  std::int32_t count = 1;
  bool at_least = false;  // the run may be longer than count
};

struct PatternEntry {
  std::wstring enum_name;
  std::wstring pattern;
  std::int32_t enum_index = 0;
  std::vector<PatternToken> tokens;
};
using PatternList = std::vector<PatternEntry>;

struct ParticularFile {
  std::wstring mask;  // particular-file mask language; empty for a folder-only entry
  std::wstring owner;
  std::int32_t criteria = 0;
  std::int32_t flags = 0;
  std::vector<std::wstring> allowed_folders;  // split and macro-expanded
};
using ParticularFileList = std::vector<ParticularFile>;

// The one process-wide lists object handed to the workers.
struct PatternLists {
  ParticularFileList particular_files;
  PatternList patterns;
  SignatureList signatures;
  PathMacros macros;           // the running system
  PathMacros external_macros;  // another installation, during the external-hive scan
  bool external = false;       // expansion reads external_macros while set
};

// Name patterns: "#" a run of digits, "*" any characters, anything else a run of that character
// (ignoring case); "{n}" after a kind gives the run length, "{n+}" a minimum. Examples: "#{8}" eight
// digits, "#{4+}" four or more, "*{3}" three characters of anything, "abc" three literal runs.
std::vector<PatternToken> compile_pattern(const std::wstring& text);

// True when the tokens, in order, match the start of the name (the rest is ignored). A digit or
// literal token swallows its whole run, so "#{2}" matches "12ab" but not "123ab". An empty name
// never matches; no tokens match every non-empty name.
bool match_tokens(const std::vector<PatternToken>& tokens, const std::wstring& name);

// The first entry in list order whose tokens match; its enum name goes to `enum_name`. False (and
// `enum_name` untouched) when none matches.
bool match_pattern_list(const PatternList& list, const std::wstring& name, std::wstring& enum_name);

// The particular-file mask language, position by position: "$" the rest matches whatever it is,
// "^" an upper-case letter, "!" a lower-case letter, "%" upper-case or digit, "#" a digit, "*" any
// character, anything else itself ignoring case. Without "$" the lengths must be equal. Example:
// "^!!!#" matches "Abcd1", not "abcd1" nor "Abcd12".
bool match_name_mask(const std::wstring& name, const std::wstring& mask);

// The particular-file lookup (list kind 6): `name` is the file name, `path` its full path. The
// owner is cleared first and set on success.
bool find_particular_file(const ParticularFileList& list, const std::wstring& name, const std::wstring& path,
                          std::wstring& owner);

// Cuts at every ";", carriage return or line feed, keeping the non-empty pieces: "a;;b\r\nc" gives
// a, b, c; "" gives nothing.
std::vector<std::wstring> split_list(const std::wstring& text);

// Expands the first "@@NAME@@" macro of each entry from the table the external flag selects; an
// unknown macro leaves the entry as it is.
void expand_list_macros(std::vector<std::wstring>& list, const PatternLists& lists);
