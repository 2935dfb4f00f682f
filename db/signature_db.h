#pragma once
// The signature database: an SQLite image that travels scrambled inside the program and is read
// in place through a read-only virtual file system, and the one query primitive every reader uses.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

inline constexpr int kSignatureDbResourceId = 194;
inline constexpr const char* kReadonlyVfsName = "readonly-mem-vfs";
inline constexpr std::size_t kDbKeySize = 22;

// SQLite's fundamental datatype codes as the cells carry them.
enum DbCellType : std::int32_t {
  kCellInteger = 1,
  kCellFloat = 2,
  kCellText = 3,
  kCellBlob = 4,
  kCellNull = 5
};

// One value. Only the field that matches `type` is filled: an integer cell has empty `text`, a
// NULL cell (type 5) has everything empty, so readers test the type to tell "no value" from "".
struct DbCell {
  std::int32_t type = kCellNull;
  std::wstring text;
  std::int32_t integer = 0;
  double real = 0.0;
};

struct DbColumn {
  std::wstring name;
  std::int32_t type = kCellNull;  // the datatype of this column's value in the first row
  std::vector<DbCell> cells;
};

// Column-major: row i is cell i of every column. A query without rows leaves no columns at all.
struct DbResult {
  std::vector<DbColumn> columns;
};

struct SignatureDb {
  sqlite3* handle = nullptr;
  const std::uint8_t* image = nullptr;  // read-only memory owned by the loader (the resource)
  std::uint32_t image_size = 0;
  std::unique_ptr<DbResult> last_result;
  // Single statements already prepared, by their text: the same lookups run for every entry of a
  // scan, and preparing one costs as much as running it. Finalized by close_signature_db.
  std::unordered_map<std::string, sqlite3_stmt*> prepared;
};

// The built-in descrambling key, a build setting (OX_SIGNATURE_DB_KEY) shared with the tool that
// scrambles the database.
const std::uint8_t* signature_db_key();

// XORs `size` bytes that were read at absolute image offset `offset` with the repeating key, in
// place: the byte at offset p uses key byte p mod key_size. Its own inverse.
void descramble(std::uint8_t* data, std::size_t size, std::uint64_t offset, const std::uint8_t* key,
                std::size_t key_size);

// Registers "readonly-mem-vfs" once per process (never as the default). 0 (SQLITE_OK) on success;
// later calls change nothing and return 0.
int register_readonly_vfs();

// Opens an image already in memory through the file system: records it (scrambled with `key`, or
// plain when `key` is null) as what the main database file serves, then opens the connection
// read-only. False when the image is empty or SQLite refuses it; the handle stays null then.
bool open_signature_db_image(SignatureDb& db, const std::uint8_t* image, std::uint32_t image_size,
                             const std::uint8_t* key);

// Loads resource BINARY 194 of the program and opens it (Windows only). False when the resource
// is missing or empty or the database cannot be opened; nothing is opened then.
bool open_signature_db(SignatureDb& db);

void close_signature_db(SignatureDb& db);

// Runs one statement; machine values go in `parameters`, bound in order as text to ?1, ?2, ...
// True when SQLite reports success: last_result then holds the rows (no columns when none). On
// failure last_result holds an empty table; callers treat false like an empty result.
bool run_query(SignatureDb& db, const std::wstring& statement,
               const std::vector<std::wstring>& parameters = {});

// At least one column and at least one cell in the first.
bool has_rows(const DbResult& result);
// At least one column and exactly one cell in the first.
bool has_single_row(const DbResult& result);

