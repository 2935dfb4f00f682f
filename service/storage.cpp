// storage.h's functions over the backend a handle was opened with.
#include "service/storage_backends.h"

// Routes each storage call to the backend that its handle was opened with. `storage_open_database`
// sets exactly one backend pointer before it gives a handle out, and the other functions choose by
// testing a pointer for null, so that rule must hold for the handle's whole life. In a build
// without PostgreSQL the second pointer does not exist and calls go straight to SQLite. The handle
// owns its backend store until `storage_close` releases both.
struct Storage {
  sqlite_store::Storage* sqlite = nullptr;
#if OX_HAVE_POSTGRESQL
  postgresql_store::Storage* postgresql = nullptr;
#endif
};

// Calls the backend's function of the same name with the handle's store and the other arguments.
#if OX_HAVE_POSTGRESQL
#define OX_DISPATCH(function, storage, ...)                                       \
  ((storage).sqlite ? sqlite_store::function(*(storage).sqlite, __VA_ARGS__)      \
                    : postgresql_store::function(*(storage).postgresql, __VA_ARGS__))
#else
// Same parameters as the other form, so the callers below need no #if of their own. Both forms
// need at least one argument after the handle.
#define OX_DISPATCH(function, storage, ...) sqlite_store::function(*(storage).sqlite, __VA_ARGS__)
#endif

// Looks at the prefix only, in lower case; the rest of the URL is left to the backend's open.
bool is_postgresql_url(const std::string& database) {
  return database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0;
}

// The empty database name selects the SQLite branch.
Storage* storage_open(const std::string& data_dir, StorageMode mode, std::string& error) {
  return storage_open_database("", data_dir, mode, error);
}

Storage* storage_open_database(const std::string& database, const std::string& data_dir, StorageMode mode,
                               std::string& error) {
  // Filled on the stack and copied to the heap only once the backend has opened, so the failure
  // paths have no handle to free. The copy takes over the backend pointer.
  Storage handle;
  if (database.empty()) {
    handle.sqlite = sqlite_store::storage_open(data_dir, mode, error);
    if (!handle.sqlite) return nullptr;
  } else if (is_postgresql_url(database)) {
#if OX_HAVE_POSTGRESQL
    handle.postgresql = postgresql_store::storage_open(database, mode, error);
    if (!handle.postgresql) return nullptr;
#else
    error = "this build has no PostgreSQL backend (libpq was not found when it was built)";
    return nullptr;
#endif
  } else {
    error = "--database takes a postgresql:// URL";
    return nullptr;
  }
  return new Storage(handle);
}

// Null is accepted. The backend store is closed before the handle, which holds the only pointer to
// it here, is deleted.
void storage_close(Storage* storage) {
  if (!storage) return;
  if (storage->sqlite) sqlite_store::storage_close(storage->sqlite);
#if OX_HAVE_POSTGRESQL
  if (storage->postgresql) postgresql_store::storage_close(storage->postgresql);
#endif
  delete storage;
}

bool storage_is_shared(const Storage& storage) { return storage.sqlite == nullptr; }

// For an SQLite handle this returns false and leaves `allowed` as it was, so read `allowed` only
// after a true result. The void casts keep the parameters used when the PostgreSQL branch is
// compiled out.
bool storage_rate_allow(Storage& storage, const std::string& bucket, const std::string& address,
                        std::uint32_t per_minute, std::int64_t unix_now, bool& allowed) {
#if OX_HAVE_POSTGRESQL
  if (storage.postgresql) {
    return postgresql_store::storage_rate_allow(*storage.postgresql, bucket, address, per_minute, unix_now, allowed);
  }
#else
  (void)storage, (void)bucket, (void)address, (void)per_minute, (void)unix_now, (void)allowed;
#endif
  return false;
}

// `failure` may be null and is passed on as it is; `record` goes by reference, so the id set by
// the store reaches the caller.
bool storage_add_feedback(Storage& storage, FeedbackRecord& record, StoreFailure* failure) {
  return OX_DISPATCH(storage_add_feedback, storage, record, failure);
}

bool storage_add_upload(Storage& storage, UploadRecord& record, StoreFailure* failure) {
  return OX_DISPATCH(storage_add_upload, storage, record, failure);
}

// `each` is borrowed for the call and handed to the backend by reference.
bool storage_each_feedback(Storage& storage, const FeedbackQuery& query,
                           const std::function<void(const FeedbackRecord&)>& each) {
  return OX_DISPATCH(storage_each_feedback, storage, query, each);
}

bool storage_each_upload(Storage& storage, bool newest_first, std::size_t limit,
                         const std::function<void(const UploadRecord&)>& each) {
  return OX_DISPATCH(storage_each_upload, storage, newest_first, limit, each);
}

bool storage_set_quota(Storage& storage, std::uint64_t max_bytes) {
  return OX_DISPATCH(storage_set_quota, storage, max_bytes);
}

bool storage_has_upload(Storage& storage, const std::string& stored_name, bool& found) {
  return OX_DISPATCH(storage_has_upload, storage, stored_name, found);
}

bool storage_upload_bytes(Storage& storage, std::uint64_t& bytes) {
  return OX_DISPATCH(storage_upload_bytes, storage, bytes);
}

bool storage_family_counts(Storage& storage, const std::string& since_day,
                           const std::function<void(const FamilyDayCount&)>& each) {
  return OX_DISPATCH(storage_family_counts, storage, since_day, each);
}

bool storage_count_uploads(Storage& storage, std::int64_t& count) {
  return OX_DISPATCH(storage_count_uploads, storage, count);
}
