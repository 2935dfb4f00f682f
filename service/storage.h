#pragma once
// The service's store of feedback reports and uploads, behind free functions over an opaque
// handle. Two backends, chosen when the store is opened: storage_sqlite.cpp, one SQLite file in the
// data folder (the default, for one instance), and storage_postgresql.cpp, a PostgreSQL database
// that several instances share (built where libpq is found). Every value reaches the database as a
// bound parameter.
//
// The functions may be called from several threads; the backend serialises them.
#include <cstdint>
#include <functional>
#include <string>

#include "service/detections.h"

struct Storage;

struct FeedbackRecord {
  std::int64_t id = 0;  // given by the store
  std::string time;     // UTC, "2026-12-17T22:45:50Z"
  std::string peer;     // the sender's address
  std::string text;     // the fields, UTF-8
  std::string os;
  std::string bits;
  std::string lang;
  std::string ver;
  std::string infection;  // family names joined with "|"
  std::string important;
};

struct UploadRecord {
  std::int64_t id = 0;
  std::string time;
  std::string peer;
  std::string stored_name;      // the generated file name in the data folder's uploads/
  std::string client_filename;  // the sender's name for the file: text only, never a path we use
  std::string email;
  std::uint64_t size = 0;
  std::string digest;  // MD5 of the bytes, 32 upper-case hexadecimal digits
};

enum class StorageMode { kReadWrite, kReadOnly };

// Opens (kReadWrite: creates when missing) the store in `data_dir`, which must exist. Null with a
// reason in `error` on failure; a kReadOnly open of a folder without a store fails.
Storage* storage_open(const std::string& data_dir, StorageMode mode, std::string& error);
void storage_close(Storage* storage);

// Whether `database` names a PostgreSQL database ("postgresql://..." or "postgres://...").
bool is_postgresql_url(const std::string& database);

// Opens the store `database` names: empty, the SQLite file in `data_dir` (as storage_open); a
// PostgreSQL URL, that database (kReadWrite: its tables are made when missing). Null with a reason.
Storage* storage_open_database(const std::string& database, const std::string& data_dir, StorageMode mode,
                               std::string& error);

// Whether other instances of the service may share this store (PostgreSQL): the rate limits and
// the uploads' quota are then kept in it.
bool storage_is_shared(const Storage& storage);

// The request-per-minute limit of `address` in `bucket`, kept in a shared store so that every
// instance counts against the same window (started by the first request, 60 seconds long);
// `unix_now` is the wall clock, which instances share. Counts the request and sets `allowed`;
// false when the store could not be asked (or does not keep limits).
bool storage_rate_allow(Storage& storage, const std::string& bucket, const std::string& address,
                        std::uint32_t per_minute, std::int64_t unix_now, bool& allowed);

// Why a record was not added: the store is full (its quota or the disk), or another reason.
struct StoreFailure {
  bool full = false;
  std::string reason;  // the database's message, never a record's contents
};

// Adds a record and sets its id. False when the store refused it (nothing is added then), with
// the reason in `failure` when given.
bool storage_add_feedback(Storage& storage, FeedbackRecord& record, StoreFailure* failure = nullptr);
bool storage_add_upload(Storage& storage, UploadRecord& record, StoreFailure* failure = nullptr);

struct FeedbackQuery {
  std::string since;          // only records whose time is at or after this one; empty: all
  bool newest_first = false;  // else in the order they were stored
  std::size_t limit = 0;      // at most this many; 0: all
  // How much of the text to read, in characters: kWholeText, or a prefix for an excerpt (0: none).
  std::size_t text_chars = kWholeText;
  static constexpr std::size_t kWholeText = static_cast<std::size_t>(-1);
};

// Hands the matching records to `each` in the query's order. False when the store could not be
// read (some records may have been handed over).
bool storage_each_feedback(Storage& storage, const FeedbackQuery& query,
                           const std::function<void(const FeedbackRecord&)>& each);

// Uploads in the order they were stored, or newest first, at most `limit` (0: all).
bool storage_each_upload(Storage& storage, bool newest_first, std::size_t limit,
                         const std::function<void(const UploadRecord&)>& each);

// Caps the store's size at about `max_bytes` (at least what it holds now): an add past it fails
// as full, adding nothing. False when the cap could not be set.
bool storage_set_quota(Storage& storage, std::uint64_t max_bytes);

// Whether an upload record holds `stored_name` (`found`); false when the store could not be read.
bool storage_has_upload(Storage& storage, const std::string& stored_name, bool& found);

// The bytes of all uploads held, as their records give them.
bool storage_upload_bytes(Storage& storage, std::uint64_t& bytes);

// The reports per day and family from `since_day` ("2026-12-04") on, as kept on every insert: a
// few rows per day whatever the number of reports.
bool storage_family_counts(Storage& storage, const std::string& since_day,
                           const std::function<void(const FamilyDayCount&)>& each);

// The number of uploads held.
bool storage_count_uploads(Storage& storage, std::int64_t& count);
