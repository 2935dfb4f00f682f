// The PostgreSQL backend of storage.h (storage_backends.h): a database that several instances of
// the service share, reached through libpq.
//
// Listings stream their rows (single-row mode). Every text is kept as bytea, byte for byte as it came (a report may hold a NUL or bytes that are
// not UTF-8, which a text column refuses), and compared bytewise, as SQLite's binary collation
// does. Every value travels as a parameter of a fixed statement; results come in binary.
//
// A few connections serve the threads, one call on each at a time; a connection the server dropped
// (a restart) is made again, and the statement sent again when no transaction was open.
#include <libpq-fe.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "service/storage_backends.h"

namespace postgresql_store {

struct Storage {
  std::vector<PGconn*> idle;
  std::size_t connections = 0;
  std::mutex lock;
  std::condition_variable freed;
  std::uint64_t quota = 0;  // bytes of the service's tables; 0: none
  std::int64_t last_sweep = 0;  // when old rate windows were last removed
};

namespace {

constexpr std::size_t kConnections = 4;

// The tables' own sizes (with their indexes and TOAST), cheap to read on every insert, unlike the
// whole database's.
constexpr const char* kTablesBytes =
    "SELECT (pg_total_relation_size('feedback') + pg_total_relation_size('uploads')"
    " + pg_total_relation_size('family_days') + pg_total_relation_size('rate_windows'))::bigint";

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS feedback ("
    " id BIGSERIAL PRIMARY KEY, time BYTEA NOT NULL, peer BYTEA NOT NULL, text BYTEA NOT NULL,"
    " os BYTEA NOT NULL, bits BYTEA NOT NULL, lang BYTEA NOT NULL, ver BYTEA NOT NULL,"
    " infection BYTEA NOT NULL, important BYTEA NOT NULL);"
    "CREATE INDEX IF NOT EXISTS feedback_time ON feedback(time);"
    "CREATE TABLE IF NOT EXISTS uploads ("
    " id BIGSERIAL PRIMARY KEY, time BYTEA NOT NULL, peer BYTEA NOT NULL, stored_name BYTEA NOT NULL UNIQUE,"
    " client_filename BYTEA NOT NULL, email BYTEA NOT NULL, size BIGINT NOT NULL, digest BYTEA NOT NULL);"
    // The page's counts, kept with every insert: reports per day and family.
    "CREATE TABLE IF NOT EXISTS family_days ("
    " day BYTEA NOT NULL, family BYTEA NOT NULL, reports BIGINT NOT NULL, PRIMARY KEY (day, family));"
    // The rate limits' windows, which every instance counts in.
    "CREATE TABLE IF NOT EXISTS rate_windows ("
    " bucket TEXT NOT NULL, address BYTEA NOT NULL, start BIGINT NOT NULL, count INTEGER NOT NULL,"
    " PRIMARY KEY (bucket, address));";

// One connection of the pool, given back on every path.
struct Connection {
  Storage& storage;
  PGconn* conn = nullptr;
  explicit Connection(Storage& s) : storage(s) {
    std::unique_lock<std::mutex> hold(storage.lock);
    storage.freed.wait(hold, [&] { return !storage.idle.empty(); });
    conn = storage.idle.back();
    storage.idle.pop_back();
    hold.unlock();
    // A server restart breaks the connection: reconnect instead of failing every call after it.
    if (PQstatus(conn) == CONNECTION_BAD) PQreset(conn);
  }
  ~Connection() {
    {
      std::lock_guard<std::mutex> hold(storage.lock);
      storage.idle.push_back(conn);
    }
    storage.freed.notify_one();
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
};

// A result, cleared on every path.
struct Result {
  PGresult* res = nullptr;
  explicit Result(PGresult* r) : res(r) {}
  ~Result() { PQclear(res); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  bool ok() const {
    const ExecStatusType status = PQresultStatus(res);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  }
  int rows() const { return PQntuples(res); }
  std::string bytes(int row, int column) const {
    return std::string(PQgetvalue(res, row, column), static_cast<std::size_t>(PQgetlength(res, row, column)));
  }
  // A bigint or integer column, in binary: big-endian.
  std::int64_t number(int row, int column) const {
    const auto* data = reinterpret_cast<const unsigned char*>(PQgetvalue(res, row, column));
    const int length = PQgetlength(res, row, column);
    std::uint64_t value = 0;
    for (int i = 0; i < length; ++i) value = (value << 8) | data[i];
    if (length == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    return static_cast<std::int64_t>(value);
  }
};

// The values of a statement: bytes go as binary bytea, numbers and fixed names as text (cast in
// the statement).
struct Parameters {
  std::vector<std::string> values;
  std::vector<int> formats;
  void bytes(const std::string& value) {
    values.push_back(value);
    formats.push_back(1);
  }
  void text(const std::string& value) {
    values.push_back(value);
    formats.push_back(0);
  }
  void number(std::int64_t value) {
    values.push_back(std::to_string(value));
    formats.push_back(0);
  }
};

// The parameters as libpq takes them: pointers and lengths into `parameters`.
struct Bound {
  std::vector<const char*> values;
  std::vector<int> lengths;
  explicit Bound(const Parameters& parameters) {
    for (const std::string& value : parameters.values) {
      values.push_back(value.data());
      lengths.push_back(static_cast<int>(value.size()));
    }
  }
};

// Whether a statement that failed on `conn` may be sent again on a new connection: the server went
// away (a restart, a failover) while no transaction was open, so nothing of it took effect that
// could take effect twice. A failure inside a transaction is never retried: its BEGIN is gone.
bool reconnect_for_retry(PGconn* conn, bool was_idle) {
  if (!was_idle || PQstatus(conn) != CONNECTION_BAD) return false;
  PQreset(conn);
  return PQstatus(conn) == CONNECTION_OK;
}

bool failed(PGresult* result) {
  const ExecStatusType status = PQresultStatus(result);
  return status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
}

// Runs one statement, once more on a fresh connection when the server went away before it.
PGresult* run(PGconn* conn, const char* sql, const Parameters& parameters = Parameters{}) {
  const Bound bound(parameters);
  const bool was_idle = PQtransactionStatus(conn) == PQTRANS_IDLE;
  PGresult* result = PQexecParams(conn, sql, static_cast<int>(bound.values.size()), nullptr, bound.values.data(),
                                  bound.lengths.data(), parameters.formats.data(), 1);
  if (failed(result) && reconnect_for_retry(conn, was_idle)) {
    PQclear(result);
    result = PQexecParams(conn, sql, static_cast<int>(bound.values.size()), nullptr, bound.values.data(),
                          bound.lengths.data(), parameters.formats.data(), 1);
  }
  return result;
}

// Runs a query and hands its rows to `row` one at a time as they arrive, so that a listing of every
// report never holds them all in memory. False when the query failed (some rows may have been
// handed over); the connection is left ready for the next call either way.
template <typename Row>
bool each_row(PGconn* conn, const char* sql, const Parameters& parameters, Row row) {
  const Bound bound(parameters);
  const bool was_idle = PQtransactionStatus(conn) == PQTRANS_IDLE;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!PQsendQueryParams(conn, sql, static_cast<int>(bound.values.size()), nullptr, bound.values.data(),
                           bound.lengths.data(), parameters.formats.data(), 1) ||
        !PQsetSingleRowMode(conn)) {
      while (PGresult* rest = PQgetResult(conn)) PQclear(rest);
      if (attempt == 0 && reconnect_for_retry(conn, was_idle)) continue;
      return false;
    }
    bool ok = true;
    bool handed = false;
    while (PGresult* next = PQgetResult(conn)) {
      const Result result(next);
      const ExecStatusType status = PQresultStatus(next);
      if (status == PGRES_SINGLE_TUPLE) {
        if (ok) row(result);
        handed = true;
      } else if (status != PGRES_TUPLES_OK) {
        ok = false;
      }
    }
    // Rows already handed over are not handed again.
    if (ok || handed || attempt > 0 || !reconnect_for_retry(conn, was_idle)) return ok;
  }
  return false;
}

bool command(PGconn* conn, const char* sql) { return Result(PQexec(conn, sql)).ok(); }

// Says why a statement failed; always false. Class 53 (insufficient resources: a full disk, out of
// memory) is a full store, as SQLite's SQLITE_FULL is.
bool fail(const Result& result, StoreFailure* failure) {
  if (failure) {
    const char* state = PQresultErrorField(result.res, PG_DIAG_SQLSTATE);
    failure->full = state && std::strncmp(state, "53", 2) == 0;
    const char* message = PQresultErrorField(result.res, PG_DIAG_MESSAGE_PRIMARY);
    failure->reason = message ? message : "the database could not be reached";
  }
  return false;
}

bool full(const std::string& reason, StoreFailure* failure) {
  if (failure) {
    failure->full = true;
    failure->reason = reason;
  }
  return false;
}

// An insert past the quota adds nothing: the tables' size is read first, in the transaction.
bool check_quota(Storage& storage, PGconn* conn, StoreFailure* failure) {
  std::uint64_t quota;
  {
    std::lock_guard<std::mutex> hold(storage.lock);
    quota = storage.quota;
  }
  if (quota == 0) return true;
  Result size(run(conn, kTablesBytes));
  if (!size.ok() || size.rows() != 1) return fail(size, failure);
  const std::int64_t bytes = size.number(0, 0);
  if (bytes >= 0 && static_cast<std::uint64_t>(bytes) >= quota) {
    return full("the store's quota of " + std::to_string(quota) + " bytes is reached", failure);
  }
  return true;
}

// Adds one report's families to its day's counts, inside the caller's transaction. In sorted
// order: two instances counting the same families then never wait on each other crosswise.
bool count_families(PGconn* conn, const std::string& time, const std::string& infection, StoreFailure* failure) {
  std::vector<std::string> families = family_names_of(infection);
  std::sort(families.begin(), families.end());
  for (const std::string& family : families) {
    Parameters p;
    p.bytes(time.substr(0, 10));
    p.bytes(family);
    Result add(run(conn,
                   "INSERT INTO family_days (day, family, reports) VALUES ($1, $2, 1)"
                   " ON CONFLICT (day, family) DO UPDATE SET reports = family_days.reports + 1",
                   p));
    if (!add.ok()) return fail(add, failure);
  }
  return true;
}

// Runs `body` in a transaction, committed when it succeeds, rolled back otherwise.
template <typename Body>
bool in_transaction(PGconn* conn, StoreFailure* failure, Body body) {
  Result begin(run(conn, "BEGIN"));
  if (!begin.ok()) return fail(begin, failure);
  if (!body()) {
    command(conn, "ROLLBACK");
    return false;
  }
  Result commit(PQexec(conn, "COMMIT"));
  return commit.ok() || fail(commit, failure);
}

// Cuts `text` after `chars` characters as SQLite's substr counts them: each byte that does not
// continue a UTF-8 sequence begins one.
std::string first_chars(const std::string& text, std::size_t chars) {
  std::size_t begun = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && begun++ == chars) return text.substr(0, i);
  }
  return text;
}

std::int64_t clamp_count(std::size_t value) {
  return value > static_cast<std::size_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(value);
}

}  // namespace

Storage* storage_open(const std::string& conninfo, StorageMode mode, std::string& error) {
  Storage* storage = new Storage;
  for (std::size_t i = 0; i < kConnections; ++i) {
    PGconn* conn = PQconnectdb(conninfo.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
      // libpq's message names the host and the reason, never the password.
      error = std::string("cannot connect to the PostgreSQL database: ") + PQerrorMessage(conn);
      while (!error.empty() && error.back() == '\n') error.pop_back();
      PQfinish(conn);
      storage_close(storage);
      return nullptr;
    }
    storage->idle.push_back(conn);
    ++storage->connections;
  }
  PGconn* first = storage->idle.front();
  if (mode == StorageMode::kReadWrite) {
    // Instances starting together make the tables once: the statement takes a lock for its run.
    command(first, "SET client_min_messages = warning");
    bool made = command(first, "BEGIN") && command(first, "SELECT pg_advisory_xact_lock(4242001)");
    Result schema(made ? PQexec(first, kSchema) : nullptr);
    made = made && schema.ok() && command(first, "COMMIT");
    if (!made) {
      error = std::string("cannot create the tables in the PostgreSQL database: ") + PQerrorMessage(first);
      storage_close(storage);
      return nullptr;
    }
  } else {
    for (PGconn* conn : storage->idle) {
      if (!command(conn, "SET default_transaction_read_only = on")) {
        error = std::string("cannot open the PostgreSQL database read-only: ") + PQerrorMessage(conn);
        storage_close(storage);
        return nullptr;
      }
    }
    if (!command(first, "SELECT count(*) FROM feedback, uploads WHERE false")) {
      error = std::string("no store in the PostgreSQL database: ") + PQerrorMessage(first);
      storage_close(storage);
      return nullptr;
    }
  }
  return storage;
}

void storage_close(Storage* storage) {
  if (!storage) return;
  for (PGconn* conn : storage->idle) PQfinish(conn);
  delete storage;
}

bool storage_add_feedback(Storage& storage, FeedbackRecord& record, StoreFailure* failure) {
  Connection c(storage);
  Parameters p;
  for (const std::string* value : {&record.time, &record.peer, &record.text, &record.os, &record.bits, &record.lang,
                                   &record.ver, &record.infection, &record.important}) {
    p.bytes(*value);
  }
  std::int64_t id = 0;
  // The report and its counts go in together or not at all.
  const bool added = in_transaction(c.conn, failure, [&] {
    if (!check_quota(storage, c.conn, failure)) return false;
    Result insert(run(c.conn,
                      "INSERT INTO feedback (time, peer, text, os, bits, lang, ver, infection, important)"
                      " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) RETURNING id",
                      p));
    if (!insert.ok() || insert.rows() != 1) return fail(insert, failure);
    id = insert.number(0, 0);
    return count_families(c.conn, record.time, record.infection, failure);
  });
  if (added) record.id = id;
  return added;
}

bool storage_add_upload(Storage& storage, UploadRecord& record, StoreFailure* failure) {
  Connection c(storage);
  Parameters p;
  for (const std::string* value : {&record.time, &record.peer, &record.stored_name, &record.client_filename,
                                   &record.email}) {
    p.bytes(*value);
  }
  p.number(clamp_count(record.size));
  p.bytes(record.digest);
  std::int64_t id = 0;
  const bool added = in_transaction(c.conn, failure, [&] {
    if (!check_quota(storage, c.conn, failure)) return false;
    Result insert(run(c.conn,
                      "INSERT INTO uploads (time, peer, stored_name, client_filename, email, size, digest)"
                      " VALUES ($1, $2, $3, $4, $5, $6::bigint, $7) RETURNING id",
                      p));
    if (!insert.ok() || insert.rows() != 1) return fail(insert, failure);
    id = insert.number(0, 0);
    return true;
  });
  if (added) record.id = id;
  return added;
}

bool storage_each_feedback(Storage& storage, const FeedbackQuery& query,
                           const std::function<void(const FeedbackRecord&)>& each) {
  Connection c(storage);
  // An excerpt reads no more of a text than its characters can take (4 bytes each in UTF-8) and is
  // cut to them here; -1 reads the whole text.
  const bool whole = query.text_chars == FeedbackQuery::kWholeText;
  Parameters p;
  p.number(whole ? -1 : clamp_count(std::min<std::size_t>(query.text_chars, INT32_MAX / 4) * 4));
  p.bytes(query.since);
  p.number(query.limit == 0 ? INT64_MAX : clamp_count(query.limit));
  const char* sql = query.newest_first
                        ? "SELECT id, time, peer, CASE WHEN $1::integer < 0 THEN text ELSE substring(text FROM 1 FOR"
                          " $1::integer) END, os, bits, lang, ver, infection, important FROM feedback"
                          " WHERE time >= $2 ORDER BY id DESC LIMIT $3::bigint"
                        : "SELECT id, time, peer, CASE WHEN $1::integer < 0 THEN text ELSE substring(text FROM 1 FOR"
                          " $1::integer) END, os, bits, lang, ver, infection, important FROM feedback"
                          " WHERE time >= $2 ORDER BY id LIMIT $3::bigint";
  // One snapshot for the whole read, which writers never wait for.
  return each_row(c.conn, sql, p, [&](const Result& row) {
    FeedbackRecord record;
    record.id = row.number(0, 0);
    std::string* texts[] = {&record.time, &record.peer, &record.text,      &record.os,       &record.bits,
                            &record.lang, &record.ver,  &record.infection, &record.important};
    int column = 1;
    for (std::string* text : texts) *text = row.bytes(0, column++);
    if (!whole) record.text = first_chars(record.text, query.text_chars);
    each(record);
  });
}

bool storage_each_upload(Storage& storage, bool newest_first, std::size_t limit,
                         const std::function<void(const UploadRecord&)>& each) {
  Connection c(storage);
  Parameters p;
  p.number(limit == 0 ? INT64_MAX : clamp_count(limit));
  const char* sql = newest_first ? "SELECT id, time, peer, stored_name, client_filename, email, size, digest"
                                   " FROM uploads ORDER BY id DESC LIMIT $1::bigint"
                                 : "SELECT id, time, peer, stored_name, client_filename, email, size, digest"
                                   " FROM uploads ORDER BY id LIMIT $1::bigint";
  return each_row(c.conn, sql, p, [&](const Result& row) {
    UploadRecord record;
    record.id = row.number(0, 0);
    std::string* texts[] = {&record.time, &record.peer, &record.stored_name, &record.client_filename, &record.email};
    int column = 1;
    for (std::string* text : texts) *text = row.bytes(0, column++);
    const std::int64_t size = row.number(0, 6);
    record.size = size < 0 ? 0 : static_cast<std::uint64_t>(size);
    record.digest = row.bytes(0, 7);
    each(record);
  });
}

bool storage_set_quota(Storage& storage, std::uint64_t max_bytes) {
  Connection c(storage);
  Result size(run(c.conn, kTablesBytes));
  if (!size.ok() || size.rows() != 1) return false;
  const std::int64_t held = size.number(0, 0);
  std::lock_guard<std::mutex> hold(storage.lock);
  storage.quota = std::max<std::uint64_t>(max_bytes, held < 0 ? 0 : static_cast<std::uint64_t>(held));
  return true;
}

bool storage_has_upload(Storage& storage, const std::string& stored_name, bool& found) {
  Connection c(storage);
  Parameters p;
  p.bytes(stored_name);
  Result select(run(c.conn, "SELECT 1 FROM uploads WHERE stored_name = $1", p));
  if (!select.ok()) return false;
  found = select.rows() > 0;
  return true;
}

bool storage_upload_bytes(Storage& storage, std::uint64_t& bytes) {
  Connection c(storage);
  Result select(run(c.conn, "SELECT coalesce(sum(size), 0)::bigint FROM uploads"));
  if (!select.ok() || select.rows() != 1) return false;
  const std::int64_t sum = select.number(0, 0);
  bytes = sum < 0 ? 0 : static_cast<std::uint64_t>(sum);
  return true;
}

bool storage_family_counts(Storage& storage, const std::string& since_day,
                           const std::function<void(const FamilyDayCount&)>& each) {
  Connection c(storage);
  Parameters p;
  p.bytes(since_day);
  Result select(run(c.conn, "SELECT day, family, reports FROM family_days WHERE day >= $1", p));
  if (!select.ok()) return false;
  for (int row = 0; row < select.rows(); ++row) {
    each(FamilyDayCount{select.bytes(row, 0), select.bytes(row, 1), select.number(row, 2)});
  }
  return true;
}

bool storage_count_uploads(Storage& storage, std::int64_t& count) {
  Connection c(storage);
  Result select(run(c.conn, "SELECT count(*) FROM uploads"));
  if (!select.ok() || select.rows() != 1) return false;
  count = select.number(0, 0);
  return true;
}

bool storage_rate_allow(Storage& storage, const std::string& bucket, const std::string& address,
                        std::uint32_t per_minute, std::int64_t unix_now, bool& allowed) {
  Connection c(storage);
  Parameters p;
  p.text(bucket);
  p.bytes(address);
  p.number(unix_now);
  p.number(per_minute);
  // One statement per request, atomic between instances: a window over starts again at 1; the
  // count stops one past the limit, so that a refused request is told from the last allowed one.
  Result upsert(run(c.conn,
                    "INSERT INTO rate_windows AS w (bucket, address, start, count)"
                    " VALUES ($1, $2, $3::bigint, 1) ON CONFLICT (bucket, address) DO UPDATE SET"
                    " start = CASE WHEN $3::bigint - w.start >= 60 THEN $3::bigint ELSE w.start END,"
                    " count = CASE WHEN $3::bigint - w.start >= 60 THEN 1 ELSE least(w.count + 1, $4::integer + 1) END"
                    " RETURNING count",
                    p));
  if (!upsert.ok() || upsert.rows() != 1) return false;
  allowed = upsert.number(0, 0) <= static_cast<std::int64_t>(per_minute);
  // Windows long over are removed now and then, so that the table holds about a minute's senders.
  bool sweep = false;
  {
    std::lock_guard<std::mutex> hold(storage.lock);
    if (unix_now - storage.last_sweep >= 60) {
      storage.last_sweep = unix_now;
      sweep = true;
    }
  }
  if (sweep) {
    Parameters old;
    old.number(unix_now - 120);
    Result removed(run(c.conn, "DELETE FROM rate_windows WHERE start < $1::bigint", old));
  }
  return true;
}

}  // namespace postgresql_store
