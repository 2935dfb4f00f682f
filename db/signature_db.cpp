/*
 * Serves an SQLite database straight from a block of memory and runs queries on it. Opening
 * records the image and key in one process-wide state, registers the file system and opens a
 * connection; SQLite then asks FileRead for byte ranges, which are copied out and unscrambled on
 * the way. run_query prepares or reuses a statement, binds the parameters and collects the rows in
 * last_result, so readers must copy what they want to keep before the next query. The image must
 * stay in memory while the connection is open.
 */
#include "db/signature_db.h"

#include <sqlite3.h>

#include <cstring>
#include <limits>

#include "platform/text.h"

namespace {

constexpr std::uint8_t kBuiltInKey[kDbKeySize] = {OX_SIGNATURE_DB_KEY_BYTES};

// What the main database file serves. Written once before a connection is opened, only read after.
struct VfsState {
  const std::uint8_t* image = nullptr;
  std::uint32_t image_size = 0;
  bool scrambled = false;
  std::uint8_t key[kDbKeySize] = {};
  std::size_t key_size = kDbKeySize;
  sqlite3_vfs* default_vfs = nullptr;  // also the marker that registration is done
};
// Each file takes its image pointer and size from here when it is opened, but FileRead looks up
// the key here on each read, so connections open at the same time share one key.
VfsState g_vfs_state;

// The per-file object SQLite allocates (szOsFile bytes) and xOpen fills.
struct ReadonlyFile {
  // Must stay the first member: SQLite passes a sqlite3_file* that the methods cast back to
  // ReadonlyFile*.
  sqlite3_file base;
  int flags;
  std::uint32_t size;           // 0 when not bound to the image
  const std::uint8_t* image;    // null when not bound
};

int FileClose(sqlite3_file*) { return SQLITE_OK; }

// Offsets are absolute in the image, and so is the key position: a read of 4096 bytes at offset
// 4096 starts with key byte 4096 mod 22 = 4.
int FileRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  auto* self = reinterpret_cast<ReadonlyFile*>(file);
  auto* out = static_cast<std::uint8_t*>(buffer);
  if (amount < 0 || offset < 0) return SQLITE_IOERR_READ;
  std::uint64_t end = static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(amount);
  // A read ending exactly at the size is served; one byte further and the whole buffer is zeroed,
  // not just the part past the end.
  if (self->image == nullptr || end > self->size) {
    // SQLite requires the unread part of a short read to be zero-filled.
    std::memset(out, 0, static_cast<std::size_t>(amount));
    return SQLITE_IOERR_SHORT_READ;
  }
  std::memcpy(out, self->image + offset, static_cast<std::size_t>(amount));
  if (g_vfs_state.scrambled) {
    descramble(out, static_cast<std::size_t>(amount), static_cast<std::uint64_t>(offset), g_vfs_state.key,
               g_vfs_state.key_size);
  }
  return SQLITE_OK;
}

int FileWrite(sqlite3_file*, const void*, int, sqlite3_int64) { return SQLITE_READONLY; }
int FileTruncate(sqlite3_file*, sqlite3_int64) { return SQLITE_READONLY; }
int FileSync(sqlite3_file*, int) { return SQLITE_OK; }

int FileSize(sqlite3_file* file, sqlite3_int64* size) {
  auto* self = reinterpret_cast<ReadonlyFile*>(file);
  *size = self->image != nullptr ? self->size : 0;
  return SQLITE_OK;
}

// Locks are granted without bookkeeping: the image is not written through this file system, so
// readers have nothing to wait for.
int FileLock(sqlite3_file*, int) { return SQLITE_OK; }
int FileUnlock(sqlite3_file*, int) { return SQLITE_OK; }
int FileCheckReservedLock(sqlite3_file*, int* result) {
  *result = 0;
  return SQLITE_OK;
}
int FileControl(sqlite3_file*, int, void*) { return SQLITE_OK; }
int FileSectorSize(sqlite3_file*) { return 0; }
int FileDeviceCharacteristics(sqlite3_file*) { return 0; }

// Version 1 tells SQLite not to use the shared-memory and memory-mapping methods, which is why the
// last six entries may be null.
const sqlite3_io_methods kFileMethods = {
    1,
    FileClose,
    FileRead,
    FileWrite,
    FileTruncate,
    FileSync,
    FileSize,
    FileLock,
    FileUnlock,
    FileCheckReservedLock,
    FileControl,
    FileSectorSize,
    FileDeviceCharacteristics,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Only the main database gets the image; a journal or temporary file is left empty by the memset.
// The name is ignored, and an open without SQLITE_OPEN_READONLY fails.
int VfsOpen(sqlite3_vfs*, const char*, sqlite3_file* file, int flags, int* out_flags) {
  auto* self = reinterpret_cast<ReadonlyFile*>(file);
  std::memset(self, 0, sizeof(*self));
  self->base.pMethods = &kFileMethods;
  self->flags = flags;
  if ((flags & SQLITE_OPEN_MAIN_DB) != 0) {
    self->image = g_vfs_state.image;
    self->size = g_vfs_state.image_size;
  }
  if (out_flags != nullptr) *out_flags = flags;
  return (flags & SQLITE_OPEN_READONLY) != 0 ? SQLITE_OK : SQLITE_ERROR;
}

int VfsDelete(sqlite3_vfs*, const char*, int) { return SQLITE_OK; }

// Answering "does not exist" keeps SQLite from looking for a journal to roll back beside the
// image.
int VfsAccess(sqlite3_vfs*, const char*, int, int* result) {
  *result = 0;
  return SQLITE_OK;
}

int VfsFullPathname(sqlite3_vfs*, const char* name, int out_size, char* out) {
  if (out_size <= 0) return SQLITE_OK;
  std::size_t limit = static_cast<std::size_t>(out_size - 1);
  std::size_t length = std::strlen(name);
  if (length > limit) length = limit;
  std::memcpy(out, name, length);
  out[length] = '\0';
  return SQLITE_OK;
}

void* VfsDlOpen(sqlite3_vfs*, const char*) { return nullptr; }
void VfsDlError(sqlite3_vfs*, int, char*) {}
void (*VfsDlSym(sqlite3_vfs*, void*, const char*))(void) { return nullptr; }
void VfsDlClose(sqlite3_vfs*, void*) {}
int VfsRandomness(sqlite3_vfs*, int, char*) { return 0; }
int VfsSleep(sqlite3_vfs*, int) { return 0; }
int VfsCurrentTime(sqlite3_vfs*, double*) { return 0; }

sqlite3_vfs g_readonly_vfs = {
    1,                         // iVersion
    static_cast<int>(sizeof(ReadonlyFile)),
    0,                         // mxPathname, copied from the default file system
    nullptr,
    kReadonlyVfsName,
    nullptr,
    VfsOpen,
    VfsDelete,
    VfsAccess,
    VfsFullPathname,
    VfsDlOpen,
    VfsDlError,
    VfsDlSym,
    VfsDlClose,
    VfsRandomness,
    VfsSleep,
    VfsCurrentTime,
    nullptr,                   // xGetLastError
    nullptr, nullptr, nullptr, nullptr};

// Pins values outside the 32-bit range to its ends: 5000000000 becomes 2147483647 instead of
// wrapping to 705032704.
std::int32_t ClampToInt32(sqlite3_int64 value) {
  if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// The first row creates the columns. One cell per column is added, even for NULL or a blob, which
// carry only their type; thus the columns stay equally long and a row index is valid in all of
// them.
void AppendRow(sqlite3_stmt* statement, DbResult& result) {
  int count = sqlite3_column_count(statement);
  if (result.columns.empty() && count != 0) {
    result.columns.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      const char* name = sqlite3_column_name(statement, i);
      result.columns[i].name = name != nullptr ? from_utf8(name, std::strlen(name)) : std::wstring();
      result.columns[i].type = sqlite3_column_type(statement, i);
    }
  }
  // Several statements of one text share the result; after a two-column row, rows of three columns
  // are dropped.
  if (static_cast<std::size_t>(count) != result.columns.size()) return;
  for (int i = 0; i < count; ++i) {
    DbCell cell;
    cell.type = sqlite3_column_type(statement, i);
    if (cell.type == kCellInteger) {
      cell.integer = ClampToInt32(sqlite3_column_int64(statement, i));
    } else if (cell.type == kCellFloat) {
      cell.real = sqlite3_column_double(statement, i);
    } else if (cell.type == kCellText) {
      // The text is fetched before its size: the first call may convert the value to UTF-8, and
      // the size must be that of the converted bytes.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
      int size = sqlite3_column_bytes(statement, i);
      if (text != nullptr) cell.text = from_utf8(text, static_cast<std::size_t>(size));
    }
    result.columns[i].cells.push_back(std::move(cell));
  }
}

}  // namespace

const std::uint8_t* signature_db_key() { return kBuiltInKey; }

void descramble(std::uint8_t* data, std::size_t size, std::uint64_t offset, const std::uint8_t* key,
                std::size_t key_size) {
  if (key == nullptr || key_size == 0) return;
  // Only the start needs the modulo. Offset 50 with a 22-byte key starts at key byte 6 and wraps
  // to 0 after 16 bytes.
  std::size_t index = static_cast<std::size_t>(offset % key_size);
  for (std::size_t i = 0; i < size; ++i) {
    data[i] ^= key[index];
    if (++index == key_size) index = 0;
  }
}

int register_readonly_vfs() {
  if (g_vfs_state.default_vfs != nullptr) return SQLITE_OK;
  sqlite3_vfs* default_vfs = sqlite3_vfs_find(nullptr);
  if (default_vfs == nullptr) return SQLITE_ERROR;
  g_readonly_vfs.mxPathname = default_vfs->mxPathname;
  int result = sqlite3_vfs_register(&g_readonly_vfs, 0);
  if (result == SQLITE_OK) g_vfs_state.default_vfs = default_vfs;
  return result;
}

// Expects `db` to have no open connection, since the handle is overwritten without being closed.
// `key`, when given, must have kDbKeySize bytes; it is copied.
bool open_signature_db_image(SignatureDb& db, const std::uint8_t* image, std::uint32_t image_size,
                             const std::uint8_t* key) {
  db.image = image;
  db.image_size = image_size;
  if (image == nullptr || image_size == 0) return false;
  g_vfs_state.image = image;
  g_vfs_state.image_size = image_size;
  g_vfs_state.scrambled = key != nullptr;
  if (key != nullptr) std::memcpy(g_vfs_state.key, key, kDbKeySize);
  g_vfs_state.key_size = kDbKeySize;
  if (register_readonly_vfs() != SQLITE_OK) return false;
  sqlite3* handle = nullptr;
  // Success does not prove the key right: SQLite checks the content when it first reads the
  // schema, so a wrong key shows as a failing query.
  if (sqlite3_open_v2("_", &handle, SQLITE_OPEN_READONLY, kReadonlyVfsName) != SQLITE_OK) {
    sqlite3_close(handle);
    db.handle = nullptr;
    return false;
  }
  db.handle = handle;
  return true;
}

// Statements go first, because sqlite3_close refuses a connection that still has some. A second
// call finds nothing to do; last_result survives.
void close_signature_db(SignatureDb& db) {
  for (auto& [text, statement] : db.prepared) sqlite3_finalize(statement);
  db.prepared.clear();
  if (db.handle != nullptr) sqlite3_close(db.handle);
  db.handle = nullptr;
}

namespace {

bool OnlyBlanks(const char* text) {
  for (; text != nullptr && *text != '\0'; ++text) {
    if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') return false;
  }
  return true;
}

// Binds the parameters in order and collects every row; the statement is reset afterwards so that
// it holds no read transaction open and can run again.
bool RunPrepared(sqlite3_stmt* prepared, const std::vector<std::wstring>& parameters, DbResult& result) {
  bool ok = true;
  int wanted = sqlite3_bind_parameter_count(prepared);
  for (int i = 0; i < wanted && ok; ++i) {
    // A parameter without a value stays NULL, which matches nothing.
    if (static_cast<std::size_t>(i) >= parameters.size()) break;
    std::string value = to_utf8(parameters[static_cast<std::size_t>(i)]);
    // SQLITE_TRANSIENT makes SQLite copy the text, as `value` is gone before the statement runs.
    ok = sqlite3_bind_text(prepared, i + 1, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) ==
         SQLITE_OK;
  }
  int step = SQLITE_ROW;
  while (ok && (step = sqlite3_step(prepared)) == SQLITE_ROW) AppendRow(prepared, result);
  if (ok && step != SQLITE_DONE) ok = false;
  sqlite3_reset(prepared);
  // A reset keeps the bindings; a cached statement would otherwise see old values when the next
  // call passes fewer.
  sqlite3_clear_bindings(prepared);
  return ok;
}

}  // namespace

bool run_query(SignatureDb& db, const std::wstring& statement, const std::vector<std::wstring>& parameters) {
  // Replaced before the first exit, so last_result is not null afterwards even on failure and
  // callers may dereference it.
  db.last_result = std::make_unique<DbResult>();
  if (db.handle == nullptr) return false;
  std::string text = to_utf8(statement);
  // The text is the cache key, so values belong in parameters; written into the text, each would
  // add a statement that stays until the database is closed.
  auto known = db.prepared.find(text);
  if (known != db.prepared.end()) {
    bool ok = RunPrepared(known->second, parameters, *db.last_result);
    if (!ok) db.last_result = std::make_unique<DbResult>();
    return ok;
  }
  const char* rest = text.c_str();
  bool ok = true;
  while (ok && rest != nullptr && *rest != '\0') {
    sqlite3_stmt* prepared = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db.handle, rest, -1, &prepared, &tail) != SQLITE_OK) {
      ok = false;
      break;
    }
    // Must be taken before `rest` moves. "select 1; " qualifies, while "a; b" or a trailing
    // comment does not.
    const bool whole_text = rest == text.c_str() && OnlyBlanks(tail);
    rest = tail;
    if (prepared == nullptr) continue;  // only blanks or a comment
    ok = RunPrepared(prepared, parameters, *db.last_result);
    // A text of several statements is rare (set-up scripts) and is prepared afresh each time.
    if (whole_text) {
      db.prepared.emplace(text, prepared);
    } else {
      sqlite3_finalize(prepared);
    }
  }
  if (!ok) db.last_result = std::make_unique<DbResult>();
  return ok;
}

bool has_rows(const DbResult& result) { return !result.columns.empty() && !result.columns[0].cells.empty(); }

bool has_single_row(const DbResult& result) {
  return !result.columns.empty() && result.columns[0].cells.size() == 1;
}

