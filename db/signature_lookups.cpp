/*
 * Loads the lists that are matched in memory and answers lookups of names, folders, digests,
 * window titles and signers with queries. In most lookups the table column holds the mask and the
 * value is bound as ?1, so SQLite tests the value against the rows with GLOB or LIKE. A left join
 * on PATTERNS_ENUM turns a row's family key into a display name where there is one. Results are
 * read from db.last_result through Cell and its helpers, and must be copied out before the next
 * query replaces them.
 */
#include "db/signature_lookups.h"

#include "platform/md5.h"
#include "platform/text.h"

namespace {

// A cell outside the result gives null, which TextOf reads as "", IntegerOf as 0 and IsNull as
// true. The pointer dies with the next query.
const DbCell* Cell(const DbResult& result, std::size_t column, std::size_t row) {
  if (column >= result.columns.size() || row >= result.columns[column].cells.size()) return nullptr;
  return &result.columns[column].cells[row];
}

// The text of a text cell; "" for NULL or any other type.
std::wstring TextOf(const DbCell* cell) {
  return cell != nullptr && cell->type == kCellText ? cell->text : std::wstring();
}

bool IsNull(const DbCell* cell) { return cell == nullptr || cell->type == kCellNull; }

// The family's display name, or the row's own family key when the join found no display name.
std::wstring OwnerOf(const DbCell* enum_name, const DbCell* own_name) {
  return IsNull(enum_name) ? TextOf(own_name) : TextOf(enum_name);
}

// A number stored as text also reads as 0, so an Enabled value of "1" as text counts as disabled.
std::int32_t IntegerOf(const DbCell* cell) {
  return cell != nullptr && cell->type == kCellInteger ? cell->integer : 0;
}

std::size_t ColumnCount(const DbResult& result) { return result.columns.size(); }

// Null tells check_list that the kind is not kept in such a table. The names go into the statement
// text, where SQLite accepts no parameter, so they must stay constants.
const wchar_t* NameListTable(ListKind kind) {
  switch (kind) {
    case ListKind::FilesWhite: return L"FILES_WL";
    case ListKind::FilesBlack: return L"FILES_BL";
    case ListKind::RegValuesBlack: return L"REG_VALUES_BL";
    case ListKind::RegValuesWhite: return L"REG_VALUES_WL";
    case ListKind::ServicesBlack: return L"SERVICES_BL";
    case ListKind::ModulesWhite: return L"FILES_WL_DLL";
    default: return nullptr;
  }
}

const wchar_t* FolderListTable(ListKind kind) {
  switch (kind) {
    case ListKind::FoldersBlack: return L"FILES_BL_PATHS";
    case ListKind::FoldersWhite: return L"FILES_WL_PATHS";
    default: return nullptr;
  }
}

// Looks up a file name and, if the row restricts folders, the file's folder. GLOB is
// case-sensitive and the mask comes from the table: "svc*" accepts "svchost.exe" but not
// "SVCHOST.EXE". Just the first row returned is judged. `owner` stays as it was when no row
// matches and is empty when the folder is refused.
bool NameLookup(SignatureDb& db, const PatternLists& lists, const std::wstring& table, const std::wstring& name,
                const std::wstring& path, std::wstring& owner) {
  std::wstring statement = L"select " + table + L".FileName," + table + L".AllowedPaths,PATTERNS_ENUM.EnumName from " +
                           table + L" left join PATTERNS_ENUM on PATTERNS_ENUM.Name = " + table +
                           L".OwnerName where ?1 GLOB " + table + L".FileName";
  if (!run_query(db, statement, {name}) || !has_rows(*db.last_result) || ColumnCount(*db.last_result) != 3) {
    return false;
  }
  const DbResult& result = *db.last_result;
  owner.clear();
  // No fallback to the key here: a match without a display name returns true with an empty owner.
  std::wstring family = TextOf(Cell(result, 2, 0));
  const DbCell* allowed = Cell(result, 1, 0);
  if (IsNull(allowed)) {
    owner = family;
    return true;
  }
  // A path as long as the name has no folder part, so a restricted entry cannot be confirmed.
  if (path.empty() || path.size() == name.size()) return false;
  std::vector<std::wstring> folders = split_list(TextOf(allowed));
  expand_list_macros(folders, lists);
  if (folders.empty()) {
    owner = family;
    return true;
  }
  std::wstring folder = folder_of(path);
  for (const std::wstring& entry : folders) {
    // The whole folder must be equal; an entry does not cover its subfolders.
    if (equal_ignoring_case(entry, folder)) {
      owner = family;
      return true;
    }
  }
  return false;
}

bool FolderLookup(SignatureDb& db, const std::wstring& table, const std::wstring& path, std::wstring& owner) {
  owner.clear();
  std::size_t last = path.find_last_of(L"\\/");
  // Keeps the closing separator, which the masks must allow for: "C:\Temp\a.exe" is looked up as
  // "C:\Temp\". A path without a separator is used whole.
  std::wstring folder = last == std::wstring::npos ? path : path.substr(0, last + 1);
  std::wstring statement = L"select " + table + L".FilePath,PATTERNS_ENUM.EnumName from " + table +
                           L" left join PATTERNS_ENUM on PATTERNS_ENUM.Name = " + table + L".OwnerName where ?1 GLOB " +
                           table + L".FilePath";
  if (!run_query(db, statement, {folder}) || !has_rows(*db.last_result) || ColumnCount(*db.last_result) != 2 ||
      IsNull(Cell(*db.last_result, 0, 0)) || path.empty()) {
    return false;
  }
  owner = TextOf(Cell(*db.last_result, 1, 0));
  return true;
}

// Runs a by-index statement for one family index; true when it yields exactly one row.
bool FamilyRow(SignatureDb& db, const wchar_t* columns, std::uint32_t index) {
  // `columns` must be a constant, as it becomes part of the statement. The index is bound as text;
  // if EnumIndex is declared as a number, SQLite converts it before comparing.
  std::wstring statement = std::wstring(L"select ") + columns + L" from PATTERNS_ENUM where EnumIndex=?1";
  return run_query(db, statement, {std::to_wstring(index)}) && has_single_row(*db.last_result);
}

// Runs a lookup that counts only when it yields exactly one row of `columns` columns, enabled
// (Enabled = 1 in `enabled_column`, when there is one); the owner is the family's display name,
// or the row's own family key when the family has none.
bool SingleRowOwner(SignatureDb& db, const wchar_t* statement, const std::wstring& value, std::size_t columns,
                    int enabled_column, std::size_t enum_column, std::size_t own_column, std::wstring& owner) {
  if (!run_query(db, statement, {value})) return false;
  const DbResult& result = *db.last_result;
  // Two matching rows count as no match, just like none; `owner` is then left unchanged.
  if (!has_single_row(result) || ColumnCount(result) != columns) return false;
  if (enabled_column >= 0 && IntegerOf(Cell(result, static_cast<std::size_t>(enabled_column), 0)) != 1) return false;
  owner = OwnerOf(Cell(result, enum_column, 0), Cell(result, own_column, 0));
  return true;
}

}  // namespace

void load_signatures(SignatureDb& db, PatternLists& lists) {
  if (!run_query(db, L"select PATTERNS_ENUM.EnumName,SIGNATURES.SigBytes,SIGNATURES.Enabled,SIGNATURES.SigName "
                     L"from SIGNATURES left join PATTERNS_ENUM on PATTERNS_ENUM.Name = SIGNATURES.SigName")) {
    return;
  }
  const DbResult& result = *db.last_result;
  // A result without rows has no columns, so this also keeps columns[0] below from being reached.
  if (ColumnCount(result) != 4) return;
  for (std::size_t row = 0; row < result.columns[0].cells.size(); ++row) {
    if (IntegerOf(Cell(result, 2, row)) != 1) continue;
    add_signature(lists.signatures, OwnerOf(Cell(result, 0, row), Cell(result, 3, row)),
                  TextOf(Cell(result, 1, row)));
  }
  prepare_signatures(lists.signatures);
}

// An inner join: a pattern whose Enum has no row in PATTERNS_ENUM is not loaded. Entries are
// appended, so a second call would double them.
void load_patterns(SignatureDb& db, PatternLists& lists) {
  if (!run_query(db, L"select PATTERNS_ENUM.EnumName,PATTERNS_ENUM.EnumIndex,PATTERNS.Name from PATTERNS,"
                     L"PATTERNS_ENUM where PATTERNS.Enum=PATTERNS_ENUM.Name")) {
    return;
  }
  const DbResult& result = *db.last_result;
  if (ColumnCount(result) != 3) return;
  for (std::size_t row = 0; row < result.columns[0].cells.size(); ++row) {
    PatternEntry entry;
    entry.enum_name = TextOf(Cell(result, 0, row));
    entry.enum_index = IntegerOf(Cell(result, 1, row));
    entry.pattern = TextOf(Cell(result, 2, row));
    entry.tokens = compile_pattern(entry.pattern);
    lists.patterns.push_back(std::move(entry));
  }
}

void load_particular_files(SignatureDb& db, PatternLists& lists) {
  if (!run_query(db, L"select FILES_PARTICULAR.FileName,FILES_PARTICULAR.AllowedPaths,FILES_PARTICULAR.OwnerName,"
                     L"PATTERNS_ENUM.EnumName,FILES_PARTICULAR.Criteria,FILES_PARTICULAR.Flags from FILES_PARTICULAR "
                     L"left join PATTERNS_ENUM on PATTERNS_ENUM.Name = FILES_PARTICULAR.OwnerName")) {
    return;
  }
  const DbResult& result = *db.last_result;
  if (!has_rows(result) || ColumnCount(result) != 6) return;
  for (std::size_t row = 0; row < result.columns[0].cells.size(); ++row) {
    ParticularFile entry;
    entry.mask = TextOf(Cell(result, 0, row));
    entry.owner = OwnerOf(Cell(result, 3, row), Cell(result, 2, row));
    entry.criteria = IntegerOf(Cell(result, 4, row));
    entry.flags = IntegerOf(Cell(result, 5, row));
    entry.allowed_folders = split_list(TextOf(Cell(result, 1, row)));
    // Expanded once, with what `lists` holds at this moment; later changes to it do not reach
    // these folders.
    expand_list_macros(entry.allowed_folders, lists);
    lists.particular_files.push_back(std::move(entry));
  }
}

std::vector<FileToCheck> files_to_check(SignatureDb& db) {
  std::vector<FileToCheck> files;
  if (!run_query(db, L"select FileName,FilePath,ReplaceAllowedRoots,ReplaceBlacklistPaths from FILES_TOCHECK") ||
      ColumnCount(*db.last_result) != 4) {
    return files;
  }
  const DbResult& result = *db.last_result;
  for (std::size_t row = 0; row < result.columns[0].cells.size(); ++row) {
    files.push_back({TextOf(Cell(result, 0, row)), TextOf(Cell(result, 1, row)), TextOf(Cell(result, 2, row)),
                     TextOf(Cell(result, 3, row))});
  }
  return files;
}

// Particular files are matched in memory, the kinds with a table by a query; a kind with neither
// is reported as not listed.
bool check_list(SignatureDb& db, const PatternLists& lists, ListKind kind, const std::wstring& name,
                const std::wstring& path, std::wstring& owner) {
  if (kind == ListKind::ParticularFiles) return find_particular_file(lists.particular_files, name, path, owner);
  if (const wchar_t* table = NameListTable(kind)) return NameLookup(db, lists, table, name, path, owner);
  if (const wchar_t* table = FolderListTable(kind)) return FolderLookup(db, table, path, owner);
  return false;
}

// Returns 1 when the name is not listed or the query fails, 0 when it is listed and its folder is
// allowed or cannot be judged, and 2 when it is listed but lies in another folder. LIKE ignores
// case for ASCII letters and reads % and _ in FileName as wildcards. `owner` is the plain
// OwnerName and is set for 0 and 2.
std::int32_t check_well_known_file(SignatureDb& db, const PatternLists& lists, const std::wstring& name,
                                   const std::wstring& path, std::wstring& owner) {
  if (!run_query(db, L"select FileName,AllowedPaths,OwnerName from WELL_KNOWN_FILES where ?1 LIKE FileName",
                 {name}) ||
      !has_rows(*db.last_result) || ColumnCount(*db.last_result) != 3) {
    return 1;
  }
  const DbResult& result = *db.last_result;
  owner = TextOf(Cell(result, 2, 0));
  const DbCell* allowed = Cell(result, 1, 0);
  if (IsNull(allowed)) return 0;
  std::vector<std::wstring> folders = split_list(TextOf(allowed));
  expand_list_macros(folders, lists);
  // Without a folder the answer is 0 here, where NameLookup would refuse.
  if (folders.empty() || path.empty() || path.size() == name.size()) return 0;
  std::wstring folder = folder_of(path);
  for (const std::wstring& entry : folders) {
    if (equal_ignoring_case(entry, folder)) return 0;
  }
  return 2;
}

bool lookup_md5(SignatureDb& db, const std::wstring& path, std::wstring& owner) {
  std::wstring digest = file_md5_hex(path);
  if (digest.empty()) return false;
  return lookup_md5_digest(db, digest, owner);
}

// GLOB compares case-sensitively, so the digest must use the table's letter case. The numbers mean
// 4 columns, with Enabled in 1, the display name in 3 and the key in 2.
bool lookup_md5_digest(SignatureDb& db, const std::wstring& digest, std::wstring& owner) {
  return SingleRowOwner(db,
                        L"select HASHES_MD5.HASH,HASHES_MD5.Enabled,HASHES_MD5.SigName,PATTERNS_ENUM.EnumName from "
                        L"HASHES_MD5 left join PATTERNS_ENUM on PATTERNS_ENUM.Name = HASHES_MD5.SigName where ?1 GLOB "
                        L"HASHES_MD5.HASH",
                        digest, 4, 1, 3, 2, owner);
}

// LIKE makes the letter case of the GUID irrelevant. The query selects no Enabled column, hence
// -1.
bool lookup_guid(SignatureDb& db, const std::wstring& guid, std::wstring& owner) {
  return SingleRowOwner(db,
                        L"select GUID_BL.GUID,GUID_BL.SigName,PATTERNS_ENUM.EnumName from GUID_BL left join "
                        L"PATTERNS_ENUM on PATTERNS_ENUM.Name = GUID_BL.SigName where ?1 LIKE GUID_BL.GUID",
                        guid, 3, -1, 2, 1, owner);
}

// True unless some address is found unlisted, so text without addresses also gives true. Blanks
// and commas both separate: "a, b" gives "a" and then "b". An address whose query fails is passed
// over.
bool dns_whitelisted(SignatureDb& db, const std::wstring& addresses) {
  std::size_t start = 0;
  while (start < addresses.size()) {
    std::size_t begin = addresses.find_first_not_of(L" ,", start);
    if (begin == std::wstring::npos) break;
    std::size_t end = addresses.find_first_of(L" ,", begin);
    if (end == std::wstring::npos) end = addresses.size();
    std::wstring address = addresses.substr(begin, end - begin);
    start = end;
    if (!run_query(db, L"select DNS,Country from DNS_WL where ?1 GLOB DNS", {address})) continue;
    if (!has_rows(*db.last_result) || ColumnCount(*db.last_result) != 2) return false;
  }
  return true;
}

// Titles are matched with LIKE, so % and _ in WindowName are wildcards; a title matched by two
// rows counts as no match.
bool lookup_window(SignatureDb& db, const std::wstring& title, std::wstring& owner) {
  return SingleRowOwner(db,
                        L"select WINDOWS_BL.WindowName,WINDOWS_BL.OwnerName,PATTERNS_ENUM.EnumName,WINDOWS_BL.Enabled "
                        L"from WINDOWS_BL left join PATTERNS_ENUM on PATTERNS_ENUM.Name = WINDOWS_BL.OwnerName where "
                        L"?1 LIKE WINDOWS_BL.WindowName",
                        title, 4, 3, 2, 1, owner);
}

bool driver_whitelisted(SignatureDb& db, const std::wstring& module_name) {
  return run_query(db, L"select OwnerName from DRIVERS_WL where ?1 LIKE DriverName", {module_name}) &&
         has_rows(*db.last_result);
}

bool signer_whitelisted(SignatureDb& db, const std::wstring& signer, std::wstring& owner) {
  // An empty signer would equal a row whose SignerName is NULL, which TextOf turns into "".
  if (signer.empty()) return false;
  // Every row is compared here rather than in the statement: SQLite folds only ASCII letters, and
  // LIKE would read "_" in a company name as a wildcard.
  if (!run_query(db, L"select SIGNERS_WL.SignerName,PATTERNS_ENUM.EnumName,SIGNERS_WL.OwnerName from SIGNERS_WL "
                     L"left join PATTERNS_ENUM on PATTERNS_ENUM.Name = SIGNERS_WL.OwnerName") ||
      ColumnCount(*db.last_result) != 3) {
    return false;
  }
  const DbResult& result = *db.last_result;
  for (std::size_t row = 0; row < result.columns[0].cells.size(); ++row) {
    if (!equal_ignoring_case(TextOf(Cell(result, 0, row)), signer)) continue;
    owner = OwnerOf(Cell(result, 1, row), Cell(result, 2, row));
    return true;
  }
  return false;
}

// `owner` must be the display name, not the family key; two rows with the same name give no index.
std::optional<std::int32_t> pattern_index_of(SignatureDb& db, const std::wstring& owner) {
  if (!run_query(db, L"select EnumIndex,Name from PATTERNS_ENUM where EnumName=?1", {owner}) ||
      !has_single_row(*db.last_result)) {
    return std::nullopt;
  }
  std::int32_t index = IntegerOf(Cell(*db.last_result, 0, 0));
  // IntegerOf gives 0 for NULL or text as well, so 0 stands for "no index".
  if (index == 0) return std::nullopt;
  return index;
}

// Unknown indexes are left out: if 3 is A, 5 is C and 9 is unknown, {3, 9, 5} gives "A|C".
std::wstring pattern_names_joined(SignatureDb& db, const std::vector<std::uint32_t>& indexes) {
  std::wstring text;
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    if (!FamilyRow(db, L"EnumName", indexes[i])) continue;
    text += TextOf(Cell(*db.last_result, 0, 0));
    if (i + 1 != indexes.size()) text += L"|";
  }
  return text;
}

// The lowest Priority number wins, and on a tie the earlier index. Families without a row or with
// a NULL priority are passed over; if none is left the text is empty.
std::wstring top_priority_pattern_name(SignatureDb& db, const std::vector<std::uint32_t>& indexes) {
  std::wstring chosen;
  bool have = false;
  std::int32_t best = 0;
  for (std::uint32_t index : indexes) {
    if (!FamilyRow(db, L"EnumName,Priority", index)) continue;
    const DbCell* priority = Cell(*db.last_result, 1, 0);
    if (IsNull(priority)) continue;
    // `have` is needed because `best` starts at 0, which would beat any positive priority.
    if (!have || IntegerOf(priority) < best) {
      have = true;
      best = IntegerOf(priority);
      chosen = TextOf(Cell(*db.last_result, 0, 0));
    }
  }
  return chosen;
}

// Chooses as top_priority_pattern_name does, but among families with a URL. If X has priority 1
// and no URL and Y has priority 3 and one, the name is X's and the page Y's.
std::wstring best_help_page_url(SignatureDb& db, const std::vector<std::uint32_t>& indexes) {
  std::wstring chosen;
  bool have = false;
  std::int32_t best = 0;
  for (std::uint32_t index : indexes) {
    if (!FamilyRow(db, L"URL,Priority", index)) continue;
    const DbCell* url = Cell(*db.last_result, 0, 0);
    const DbCell* priority = Cell(*db.last_result, 1, 0);
    if (IsNull(url) || IsNull(priority)) continue;
    if (!have || IntegerOf(priority) < best) {
      have = true;
      best = IntegerOf(priority);
      chosen = TextOf(url);
    }
  }
  return chosen;
}
