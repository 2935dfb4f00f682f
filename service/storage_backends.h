#pragma once
// The backends behind storage.h, each in a namespace of its own with the same functions; storage.cpp
// picks one per handle. Only storage.cpp and the backends include this.
#include "service/storage.h"

#define OX_STORAGE_BACKEND_FUNCTIONS                                                                           \
  struct Storage;                                                                                              \
  void storage_close(Storage* storage);                                                                        \
  bool storage_add_feedback(Storage& storage, FeedbackRecord& record, StoreFailure* failure);                  \
  bool storage_add_upload(Storage& storage, UploadRecord& record, StoreFailure* failure);                      \
  bool storage_each_feedback(Storage& storage, const FeedbackQuery& query,                                     \
                             const std::function<void(const FeedbackRecord&)>& each);                          \
  bool storage_each_upload(Storage& storage, bool newest_first, std::size_t limit,                             \
                           const std::function<void(const UploadRecord&)>& each);                              \
  bool storage_set_quota(Storage& storage, std::uint64_t max_bytes);                                           \
  bool storage_has_upload(Storage& storage, const std::string& stored_name, bool& found);                      \
  bool storage_upload_bytes(Storage& storage, std::uint64_t& bytes);                                           \
  bool storage_family_counts(Storage& storage, const std::string& since_day,                                   \
                             const std::function<void(const FamilyDayCount&)>& each);                          \
  bool storage_count_uploads(Storage& storage, std::int64_t& count);

// One SQLite file in the data folder.
namespace sqlite_store {
OX_STORAGE_BACKEND_FUNCTIONS
Storage* storage_open(const std::string& data_dir, StorageMode mode, std::string& error);
}  // namespace sqlite_store

// A PostgreSQL database that several instances share (built where libpq is found).
namespace postgresql_store {
OX_STORAGE_BACKEND_FUNCTIONS
Storage* storage_open(const std::string& conninfo, StorageMode mode, std::string& error);
bool storage_rate_allow(Storage& storage, const std::string& bucket, const std::string& address,
                        std::uint32_t per_minute, std::int64_t unix_now, bool& allowed);
}  // namespace postgresql_store

#undef OX_STORAGE_BACKEND_FUNCTIONS
