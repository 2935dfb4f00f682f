#pragma once
// Every statement the program runs against the signature database. Values from the machine are
// always bound parameters; the stored column is the pattern side of GLOB (case-sensitive) or LIKE
// (case-insensitive). A failed statement counts as "not found" (except in dns_whitelisted).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/pattern_lists.h"
#include "db/signature_db.h"

// Selector of check_list; the numbering is fixed.
enum class ListKind : std::int32_t {
  FilesWhite = 0,          // FILES_WL, name/folder lookup
  None = 1,                // always false
  FilesBlack = 2,          // FILES_BL
  RegValuesBlack = 3,      // REG_VALUES_BL
  RegValuesWhite = 4,      // REG_VALUES_WL
  ServicesBlack = 5,       // SERVICES_BL
  ParticularFiles = 6,     // the in-memory particular-file list
  FoldersBlack = 7,        // FILES_BL_PATHS, folder lookup
  ModulesWhite = 8,        // FILES_WL_DLL
  FoldersWhite = 9         // FILES_WL_PATHS, folder lookup
};

// Start-up loads into the lists object.
// Enabled SIGNATURES rows, named by EnumName (or SigName when the family has no display name); the
// list is prepared for searching.
void load_signatures(SignatureDb& db, PatternLists& lists);
// PATTERNS joined with their family, compiled.
void load_patterns(SignatureDb& db, PatternLists& lists);
// FILES_PARTICULAR, with the allowed folders split and expanded with the lists' macros.
void load_particular_files(SignatureDb& db, PatternLists& lists);

struct FileToCheck {
  std::wstring file_name;
  std::wstring file_path;                // list text, as stored
  std::wstring replace_allowed_roots;    // list text
  std::wstring replace_blacklist_paths;  // list text
};
// The FILES_TOCHECK rows in table order; empty when the statement fails.
std::vector<FileToCheck> files_to_check(SignatureDb& db);

// Whether `name` (with its full `path`, which may be just the name) is on the list `kind`; the
// family's display name goes to `owner` (cleared first, empty when the family has none).
// Name lists: the first row whose GLOB pattern matches the name decides; with allowed folders
// the path's folder must equal one of them, ignoring case. Folder lists: the path's folder with its
// trailing separator is matched.
bool check_list(SignatureDb& db, const PatternLists& lists, ListKind kind, const std::wstring& name,
                const std::wstring& path, std::wstring& owner);

// 1: not a well-known system file; 0: one, in one of its folders (or no folder to compare);
// 2: one, outside all of its folders. `owner` gets the name given to a misplaced copy.
std::int32_t check_well_known_file(SignatureDb& db, const PatternLists& lists, const std::wstring& name,
                                   const std::wstring& path, std::wstring& owner);

// True when the file's MD5 matches exactly one enabled HASHES_MD5 row; false when the file cannot
// be read, nothing matches, the row is disabled or two rows match.
bool lookup_md5(SignatureDb& db, const std::wstring& path, std::wstring& owner);
// The same for a digest already computed (32 upper-case hexadecimal digits).
bool lookup_md5_digest(SignatureDb& db, const std::wstring& digest, std::wstring& owner);

// True when exactly one GUID_BL row matches the class identifier (ignoring case).
bool lookup_guid(SignatureDb& db, const std::wstring& guid, std::wstring& owner);

// True when every address of the text ("192.0.2.1, 192.0.2.2": cut at runs of blanks and commas)
// matches a DNS_WL row. An empty text is true; a failing statement lets its address pass.
bool dns_whitelisted(SignatureDb& db, const std::wstring& addresses);

// True when exactly one enabled WINDOWS_BL row matches the title (ignoring case).
bool lookup_window(SignatureDb& db, const std::wstring& title, std::wstring& owner);

// True when some DRIVERS_WL row matches the module name (ignoring case).
bool driver_whitelisted(SignatureDb& db, const std::wstring& module_name);

// True when `signer` (a signer certificate's simple display name) equals the SignerName of a
// SIGNERS_WL row, letter case ignored ("contoso ltd" finds "Contoso Ltd"); `owner` gets that row's
// family display name (or its own family key). An empty name, no such row or a failing statement:
// false, `owner` untouched. Names are compared whole: a "%" or "*" in a certificate name is a letter.
bool signer_whitelisted(SignatureDb& db, const std::wstring& signer, std::wstring& owner);

// The EnumIndex of the family whose display name is `owner`; nothing when there is no such single
// family or its index is 0.
std::optional<std::int32_t> pattern_index_of(SignatureDb& db, const std::wstring& owner);

// The display names of the indexes in order, separated by "|"; an index without a family adds
// nothing (its separator included, unless it is the last: [3, 7] with only 3 known gives "Name3|").
std::wstring pattern_names_joined(SignatureDb& db, const std::vector<std::uint32_t>& indexes);

// The display name of the family with the lowest Priority (the first of equals); empty if none.
std::wstring top_priority_pattern_name(SignatureDb& db, const std::vector<std::uint32_t>& indexes);

// The help URL of the most important family that has both a Priority and a URL; empty if none.
std::wstring best_help_page_url(SignatureDb& db, const std::vector<std::uint32_t>& indexes);

// Opens best_help_page_url in the browser (OpenLink) when there is one (Windows only).
void open_best_help_page(SignatureDb& db, const std::vector<std::uint32_t>& indexes);
