// The SQLite backend of storage.h (storage_backends.h): one file, "ostrivex-service.sqlite", in the data folder.
//
// SQLite is built without its own mutexes (one thread at a time in the program), so one
// connection serves every thread here, one call at a time under the handle's lock.
#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <vector>
#include <mutex>

#include "service/storage_backends.h"

namespace sqlite_store {

struct Storage {
  sqlite3* db = nullptr;
  std::mutex lock;
};

namespace {

constexpr const char* kFileName = "ostrivex-service.sqlite";

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS feedback ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, time TEXT NOT NULL, peer TEXT NOT NULL,"
    " text TEXT NOT NULL, os TEXT NOT NULL, bits TEXT NOT NULL, lang TEXT NOT NULL, ver TEXT NOT NULL,"
    " infection TEXT NOT NULL, important TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS feedback_time ON feedback(time);"
    "CREATE TABLE IF NOT EXISTS uploads ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, time TEXT NOT NULL, peer TEXT NOT NULL,"
    " stored_name TEXT NOT NULL UNIQUE, client_filename TEXT NOT NULL, email TEXT NOT NULL,"
    " size INTEGER NOT NULL, digest TEXT NOT NULL);"
    // The page's counts, kept with every insert: reports per day and family.
    "CREATE TABLE IF NOT EXISTS family_days ("
    " day TEXT NOT NULL, family TEXT NOT NULL, reports INTEGER NOT NULL, PRIMARY KEY (day, family)) WITHOUT ROWID;";

// user_version of a store whose family_days holds every report's counts; a store made before
// family_days existed (0) has them counted once at the first read-write open.
constexpr int kCountedVersion = 1;

// A prepared statement, finalised on every path.
struct Statement {
  sqlite3_stmt* stmt = nullptr;
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) stmt = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
};

bool bind_text(sqlite3_stmt* stmt, int index, const std::string& value) {
  return sqlite3_bind_text64(stmt, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
}

bool bind_count(sqlite3_stmt* stmt, int index, std::size_t value) {
  // SQLite takes LIMIT and lengths as signed 64-bit numbers; -1 means no limit to both.
  sqlite3_int64 number = value > static_cast<std::size_t>(std::numeric_limits<sqlite3_int64>::max())
                             ? -1
                             : static_cast<sqlite3_int64>(value);
  return sqlite3_bind_int64(stmt, index, number) == SQLITE_OK;
}

std::string column_text(sqlite3_stmt* stmt, int column) {
  const unsigned char* text = sqlite3_column_text(stmt, column);
  int size = sqlite3_column_bytes(stmt, column);
  if (!text || size <= 0) return std::string();
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

// Steps through the statement's rows, handing each to `row`. False when a step failed.
template <typename Row>
bool each_row(sqlite3_stmt* stmt, Row row) {
  int step;
  while ((step = sqlite3_step(stmt)) == SQLITE_ROW) row(stmt);
  return step == SQLITE_DONE;
}

// Says why the last statement failed; always false, for `return fail(...)`.
bool fail(sqlite3* db, StoreFailure* failure) {
  if (failure) {
    const int code = sqlite3_extended_errcode(db);
    failure->full = (code & 0xFF) == SQLITE_FULL || code == SQLITE_IOERR_WRITE;
    failure->reason = sqlite3_errmsg(db);
  }
  return false;
}

// Runs an insert; on failure says whether the store was full (its page quota or the disk).
bool step_insert(sqlite3* db, sqlite3_stmt* stmt, StoreFailure* failure) {
  if (sqlite3_step(stmt) == SQLITE_DONE) return true;
  return fail(db, failure);
}

// The journal mode the connection ended up with: "wal" unless the file could not be written.
std::string journal_mode(sqlite3* db) {
  Statement mode(db, "PRAGMA journal_mode");
  if (!mode.stmt || sqlite3_step(mode.stmt) != SQLITE_ROW) return std::string();
  return column_text(mode.stmt, 0);
}

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Adds one report's families to its day's counts, inside the caller's transaction.
bool count_families(sqlite3* db, const std::string& time, const std::string& infection) {
  const std::vector<std::string> families = family_names_of(infection);
  if (families.empty()) return true;
  Statement add(db,
                "INSERT INTO family_days (day, family, reports) VALUES (?1, ?2, 1)"
                " ON CONFLICT (day, family) DO UPDATE SET reports = reports + 1");
  if (!add.stmt || !bind_text(add.stmt, 1, time.substr(0, 10))) return false;
  for (const std::string& family : families) {
    if (!bind_text(add.stmt, 2, family) || sqlite3_step(add.stmt) != SQLITE_DONE) return false;
    sqlite3_reset(add.stmt);
  }
  return true;
}

// Counts the reports of a store made before the counts were kept, once, in one transaction.
bool count_existing_reports(sqlite3* db) {
  Statement version(db, "PRAGMA user_version");
  if (!version.stmt || sqlite3_step(version.stmt) != SQLITE_ROW) return false;
  if (sqlite3_column_int(version.stmt, 0) >= kCountedVersion) return true;
  if (!exec(db, "BEGIN IMMEDIATE")) return false;
  bool counted = exec(db, "DELETE FROM family_days");
  if (counted) {
    Statement reports(db, "SELECT time, infection FROM feedback");
    counted = reports.stmt && each_row(reports.stmt, [&](sqlite3_stmt* row) {
      counted = counted && count_families(db, column_text(row, 0), column_text(row, 1));
    }) && counted;
  }
  counted = counted && exec(db, ("PRAGMA user_version = " + std::to_string(kCountedVersion)).c_str()) &&
            exec(db, "COMMIT");
  if (!counted) exec(db, "ROLLBACK");
  return counted;
}

// Opening alone does not read the file: a read-only open makes sure it holds a store.
bool has_tables(sqlite3* db) {
  Statement check(db, "SELECT count(*) FROM feedback, uploads WHERE 0");
  return check.stmt && sqlite3_step(check.stmt) == SQLITE_ROW;
}

}  // namespace

Storage* storage_open(const std::string& data_dir, StorageMode mode, std::string& error) {
  const std::string path = data_dir + "/" + kFileName;
  int flags = mode == StorageMode::kReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    error = "cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    return nullptr;
  }
  // A reader (--list) and the running service meet on the file's locks: wait instead of failing.
  sqlite3_busy_timeout(db, 5000);
  if (mode == StorageMode::kReadWrite) {
    char* message = nullptr;
    // Write-ahead logging: a reader (the page, --list) reads a snapshot and never holds a commit
    // back, where the rollback journal made every POST wait for the reader's whole run. Commits
    // reach the disk at checkpoints: a report the service answered survives the service's crash,
    // and a power cut may lose the last moments but never spoils the file.
    if (sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, &message) !=
            SQLITE_OK ||
        sqlite3_exec(db, kSchema, nullptr, nullptr, &message) != SQLITE_OK) {
      error = "cannot create the tables in " + path + ": " + (message ? message : "?");
      sqlite3_free(message);
      sqlite3_close(db);
      return nullptr;
    }
    // SQLite falls back to reading a file it may not write, and keeps the old journal where it
    // cannot make the log beside it: the service would then answer every report with a failure.
    if (sqlite3_db_readonly(db, "main") != 0 || journal_mode(db) != "wal") {
      error = "cannot write the store " + path + " (a read-only file or folder?)";
      sqlite3_close(db);
      return nullptr;
    }
    if (!count_existing_reports(db)) {
      error = "cannot count the reports of " + path + ": " + sqlite3_errmsg(db);
      sqlite3_close(db);
      return nullptr;
    }
  } else if (!has_tables(db)) {
    error = "no store in " + path + ": " + sqlite3_errmsg(db);
    sqlite3_close(db);
    return nullptr;
  }
  Storage* storage = new Storage;
  storage->db = db;
  return storage;
}

void storage_close(Storage* storage) {
  if (!storage) return;
  sqlite3_close(storage->db);
  delete storage;
}

bool storage_add_feedback(Storage& storage, FeedbackRecord& record, StoreFailure* failure) {
  std::lock_guard<std::mutex> hold(storage.lock);
  Statement insert(storage.db,
                   "INSERT INTO feedback (time, peer, text, os, bits, lang, ver, infection, important)"
                   " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!insert.stmt) return false;
  const std::string* values[] = {&record.time, &record.peer, &record.text,      &record.os,       &record.bits,
                                 &record.lang, &record.ver,  &record.infection, &record.important};
  int index = 1;
  for (const std::string* value : values) {
    if (!bind_text(insert.stmt, index++, *value)) return false;
  }
  // The report and its counts go in together or not at all.
  if (!exec(storage.db, "BEGIN IMMEDIATE")) return fail(storage.db, failure);
  if (!step_insert(storage.db, insert.stmt, failure) ||
      (!count_families(storage.db, record.time, record.infection) && fail(storage.db, failure)) ||
      (!exec(storage.db, "COMMIT") && fail(storage.db, failure))) {
    exec(storage.db, "ROLLBACK");
    return false;
  }
  record.id = sqlite3_last_insert_rowid(storage.db);
  return true;
}

bool storage_add_upload(Storage& storage, UploadRecord& record, StoreFailure* failure) {
  std::lock_guard<std::mutex> hold(storage.lock);
  Statement insert(storage.db,
                   "INSERT INTO uploads (time, peer, stored_name, client_filename, email, size, digest)"
                   " VALUES (?, ?, ?, ?, ?, ?, ?)");
  if (!insert.stmt) return false;
  if (!bind_text(insert.stmt, 1, record.time) || !bind_text(insert.stmt, 2, record.peer) ||
      !bind_text(insert.stmt, 3, record.stored_name) || !bind_text(insert.stmt, 4, record.client_filename) ||
      !bind_text(insert.stmt, 5, record.email) || !bind_count(insert.stmt, 6, record.size) ||
      !bind_text(insert.stmt, 7, record.digest)) {
    return false;
  }
  if (!step_insert(storage.db, insert.stmt, failure)) return false;
  record.id = sqlite3_last_insert_rowid(storage.db);
  return true;
}

bool storage_each_feedback(Storage& storage, const FeedbackQuery& query,
                           const std::function<void(const FeedbackRecord&)>& each) {
  std::lock_guard<std::mutex> hold(storage.lock);
  // Made of fixed texts only, chosen by the query; its values are bound.
  const bool whole = query.text_chars == FeedbackQuery::kWholeText;
  std::string sql = "SELECT id, time, peer, ";
  sql += whole ? "text" : "substr(text, 1, ?1)";
  sql += ", os, bits, lang, ver, infection, important FROM feedback WHERE time >= ?2 ORDER BY id";
  sql += query.newest_first ? " DESC LIMIT ?3" : " LIMIT ?3";
  Statement select(storage.db, sql.c_str());
  if (!select.stmt) return false;
  if ((!whole && !bind_count(select.stmt, 1, query.text_chars)) || !bind_text(select.stmt, 2, query.since) ||
      !bind_count(select.stmt, 3, query.limit == 0 ? FeedbackQuery::kWholeText : query.limit)) {
    return false;
  }
  return each_row(select.stmt, [&](sqlite3_stmt* row) {
    FeedbackRecord record;
    record.id = sqlite3_column_int64(row, 0);
    std::string* texts[] = {&record.time, &record.peer, &record.text,      &record.os,       &record.bits,
                            &record.lang, &record.ver,  &record.infection, &record.important};
    int column = 1;
    for (std::string* text : texts) *text = column_text(row, column++);
    each(record);
  });
}

bool storage_each_upload(Storage& storage, bool newest_first, std::size_t limit,
                         const std::function<void(const UploadRecord&)>& each) {
  std::lock_guard<std::mutex> hold(storage.lock);
  const char* sql = newest_first
                        ? "SELECT id, time, peer, stored_name, client_filename, email, size, digest"
                          " FROM uploads ORDER BY id DESC LIMIT ?1"
                        : "SELECT id, time, peer, stored_name, client_filename, email, size, digest"
                          " FROM uploads ORDER BY id LIMIT ?1";
  Statement select(storage.db, sql);
  if (!select.stmt) return false;
  if (!bind_count(select.stmt, 1, limit == 0 ? FeedbackQuery::kWholeText : limit)) return false;
  return each_row(select.stmt, [&](sqlite3_stmt* row) {
    UploadRecord record;
    record.id = sqlite3_column_int64(row, 0);
    std::string* texts[] = {&record.time, &record.peer, &record.stored_name, &record.client_filename, &record.email};
    int column = 1;
    for (std::string* text : texts) *text = column_text(row, column++);
    const sqlite3_int64 size = sqlite3_column_int64(row, 6);
    record.size = size < 0 ? 0 : static_cast<std::uint64_t>(size);
    record.digest = column_text(row, 7);
    each(record);
  });
}

bool storage_set_quota(Storage& storage, std::uint64_t max_bytes) {
  std::lock_guard<std::mutex> hold(storage.lock);
  Statement size(storage.db, "PRAGMA page_size");
  if (!size.stmt || sqlite3_step(size.stmt) != SQLITE_ROW) return false;
  const sqlite3_int64 page = sqlite3_column_int64(size.stmt, 0);
  if (page <= 0) return false;
  // SQLite then refuses (SQLITE_FULL) a transaction that would grow the file past it, and rolls
  // it back whole.
  const std::string sql = "PRAGMA max_page_count = " + std::to_string(std::max<std::uint64_t>(max_bytes / page, 1));
  return sqlite3_exec(storage.db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool storage_has_upload(Storage& storage, const std::string& stored_name, bool& found) {
  std::lock_guard<std::mutex> hold(storage.lock);
  Statement select(storage.db, "SELECT 1 FROM uploads WHERE stored_name = ?1");
  if (!select.stmt || !bind_text(select.stmt, 1, stored_name)) return false;
  const int step = sqlite3_step(select.stmt);
  if (step != SQLITE_ROW && step != SQLITE_DONE) return false;
  found = step == SQLITE_ROW;
  return true;
}

bool storage_upload_bytes(Storage& storage, std::uint64_t& bytes) {
  std::lock_guard<std::mutex> hold(storage.lock);
  Statement select(storage.db, "SELECT coalesce(sum(size), 0) FROM uploads");
  if (!select.stmt || sqlite3_step(select.stmt) != SQLITE_ROW) return false;
  const sqlite3_int64 sum = sqlite3_column_int64(select.stmt, 0);
  bytes = sum < 0 ? 0 : static_cast<std::uint64_t>(sum);
  return true;
}

bool storage_family_counts(Storage& storage, const std::string& since_day,
                           const std::function<void(const FamilyDayCount&)>& each) {
  std::lock_guard<std::mutex> hold(storage.lock);
  Statement select(storage.db, "SELECT day, family, reports FROM family_days WHERE day >= ?1");
  if (!select.stmt || !bind_text(select.stmt, 1, since_day)) return false;
  return each_row(select.stmt, [&](sqlite3_stmt* row) {
    each(FamilyDayCount{column_text(row, 0), column_text(row, 1), sqlite3_column_int64(row, 2)});
  });
}

bool storage_count_uploads(Storage& storage, std::int64_t& count) {
  std::lock_guard<std::mutex> hold(storage.lock);
  Statement select(storage.db, "SELECT count(*) FROM uploads");
  if (!select.stmt || sqlite3_step(select.stmt) != SQLITE_ROW) return false;
  count = sqlite3_column_int64(select.stmt, 0);
  return true;
}

}  // namespace sqlite_store
