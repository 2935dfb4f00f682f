// The store, on each backend: records come back as they went in, whatever bytes their texts hold,
// in the order and the window the queries ask for. The PostgreSQL cases run where
// OX_TEST_POSTGRES_URL names a throw-away database (with_postgresql.sh makes one) and are skipped,
// with a notice, elsewhere.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include <sqlite3.h>
#if OX_HAVE_POSTGRESQL
#include <libpq-fe.h>
#endif

#include "service/detections.h"
#include "service/storage.h"
#include "tests/service/temp_folder.h"

namespace {

// Runs one set of store tests on SQLite and on PostgreSQL. The parameter of the Store fixture
// picks the backend: SetUp leaves the database URL empty for SQLite, or empties the test database
// and keeps its URL, and open() then gives a handle on whichever it is. Tests write through one
// handle and often read through another, since what matters is what a second process or instance
// sees. Where the backends differ by design, as with shared rate windows, a test branches on the
// parameter. A handle from open() is closed by the test that opened it.
enum class Backend { kSqlite, kPostgresql };

// The names end up in the test names, where GoogleTest allows only letters, digits and underscores
// and wants each to be different.
std::string backend_name(const testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::kSqlite ? "SQLite" : "PostgreSQL";
}

// A fresh store for each test: a temporary folder for SQLite, emptied tables for PostgreSQL.
class Store : public testing::TestWithParam<Backend> {
 protected:
  // A skip raised here keeps the test body from running, so the bodies can rely on a usable
  // database.
  void SetUp() override {
    if (GetParam() != Backend::kPostgresql) return;
#if !OX_HAVE_POSTGRESQL
    GTEST_SKIP() << "\n*** PostgreSQL store not tested: this build has no PostgreSQL backend (no libpq) ***";
#else
    const char* url = std::getenv("OX_TEST_POSTGRES_URL");
    if (!url || !*url) {
      GTEST_SKIP() << "\n*** PostgreSQL store not tested: OX_TEST_POSTGRES_URL is not set"
                      " (service_storage_postgresql_tests sets it) ***";
    }
    // Set only once the URL is known to be present. From here open() goes to PostgreSQL instead of
    // the folder.
    database_ = url;
    PGconn* conn = PQconnectdb(url);
    // Both statements go in one call, and PQexec returns the result of the last one, the DROP. The
    // first silences the notices that IF EXISTS gives for tables that are not there.
    PGresult* result = PQstatus(conn) == CONNECTION_OK
                           ? PQexec(conn, "SET client_min_messages = warning; DROP TABLE IF EXISTS feedback,"
                                          " uploads, family_days, rate_windows")
                           : nullptr;
    // The status is read before PQclear frees the result. A failed connection leaves a null result
    // and counts as not dropped.
    const bool dropped = result && PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    // PQfinish is needed after a failed connection too. The assertion comes last so that a failure
    // leaks neither the result nor the connection.
    PQfinish(conn);
    ASSERT_TRUE(dropped) << "cannot empty the test database " << url;
#endif
  }

  // Returns null and fills error on failure. Calling it twice in one test gives two handles on the
  // same store.
  Storage* open(StorageMode mode, std::string& error) {
    return storage_open_database(database_, folder_.str(), mode, error);
  }

  // GoogleTest builds a new fixture for each test, so each one gets a folder of its own.
  TempFolder folder_;
  std::string database_;  // empty: SQLite in folder_
};

// The id is left alone here, since storage_add_feedback writes it into the record it is given.
// That is why the tests pass named records and not temporaries.
FeedbackRecord feedback(const std::string& time, const std::string& text, const std::string& infection) {
  FeedbackRecord r;
  r.time = time;
  r.peer = "127.0.0.1";
  r.text = text;
  r.os = "Windows XP";
  r.bits = "32 bits";
  r.lang = "English";
  r.ver = "8.5.1";
  r.infection = infection;
  r.important = "ROGUE";
  return r;
}

// A query that fails is reported here, and the records read up to then are still returned.
std::vector<FeedbackRecord> read_all(Storage& storage, const FeedbackQuery& query) {
  std::vector<FeedbackRecord> out;
  EXPECT_TRUE(storage_each_feedback(storage, query, [&](const FeedbackRecord& r) { out.push_back(r); }));
  return out;
}

// The explicit length of 31 keeps the NUL and the b after it, where a plain literal would end at
// the NUL. With the three characters that follow, the text is 39 bytes long.
TEST_P(Store, FeedbackRoundTripKeepsEveryByte) {
  std::string error;
  Storage* storage = open(StorageMode::kReadWrite, error);
  ASSERT_NE(storage, nullptr) << error;
  // Quotes and SQL in the values, a NUL, and characters of every length.
  const std::string text = std::string("a'); DROP TABLE feedback; --\"\0b", 31) + "\xC3\x89\xD0\x96\xF0\x9F\x98\x80";
  FeedbackRecord first = feedback("2026-12-16T10:00:00Z", text, "Rogue|Fake");
  FeedbackRecord second = feedback("2026-12-17T11:00:00Z", "second", "");
  second.os = "Robert'); --";
  ASSERT_TRUE(storage_add_feedback(*storage, first));
  ASSERT_TRUE(storage_add_feedback(*storage, second));
  // The ids were filled in by the two calls and grow in the order of storing.
  EXPECT_LT(first.id, second.id);
  // The writer is closed first, so what is read next comes from the store and not from anything
  // the handle held.
  storage_close(storage);

  // What another process (--list) sees, read-only.
  storage = open(StorageMode::kReadOnly, error);
  ASSERT_NE(storage, nullptr) << error;
  const std::vector<FeedbackRecord> all = read_all(*storage, FeedbackQuery{});
  ASSERT_EQ(all.size(), 2u);
  const FeedbackRecord& got = all[0];
  EXPECT_EQ(got.id, first.id);
  EXPECT_EQ(got.time, first.time);
  EXPECT_EQ(got.peer, first.peer);
  EXPECT_EQ(got.text, text);
  EXPECT_EQ(got.os, first.os);
  EXPECT_EQ(got.bits, first.bits);
  EXPECT_EQ(got.lang, first.lang);
  EXPECT_EQ(got.ver, first.ver);
  EXPECT_EQ(got.infection, first.infection);
  EXPECT_EQ(got.important, first.important);
  EXPECT_EQ(all[1].os, "Robert'); --");
  // The read-only handle stores nothing.
  FeedbackRecord refused = feedback("2026-12-17T12:00:00Z", "x", "");
  // The same call that worked on the writing handle reports failure here.
  EXPECT_FALSE(storage_add_feedback(*storage, refused));
  storage_close(storage);
}

// The times lie around a midnight so that the edge of the window shows, and each text starts with
// three characters of two bytes each.
TEST_P(Store, FeedbackQueriesOrderLimitWindowAndExcerpt) {
  std::string error;
  Storage* storage = open(StorageMode::kReadWrite, error);
  ASSERT_NE(storage, nullptr) << error;
  const char* times[] = {"2026-12-01T00:00:00Z", "2026-12-03T23:59:59Z", "2026-12-04T00:00:00Z", "2026-12-05T08:00:00Z"};
  for (const char* time : times) {
    FeedbackRecord r = feedback(time, std::string("\xD0\x96\xD0\x96\xD0\x96") + time, "A");
    ASSERT_TRUE(storage_add_feedback(*storage, r));
  }
  // With the limit applied after the ordering, the two latest records come back, 5 December before
  // 4 December.
  FeedbackQuery newest;
  newest.newest_first = true;
  newest.limit = 2;
  newest.text_chars = 2;
  std::vector<FeedbackRecord> got = read_all(*storage, newest);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].time, times[3]);
  EXPECT_EQ(got[1].time, times[2]);
  EXPECT_EQ(got[0].text, "\xD0\x96\xD0\x96");  // two characters, not two bytes

  FeedbackQuery since;
  // A bare date sorts before any time on that day, so the record of 3 December at 23:59:59 is
  // inside the window and only that of 1 December is left out.
  since.since = "2026-12-03";
  // Zero asks for no text at all, while the other fields still come back in full.
  since.text_chars = 0;
  got = read_all(*storage, since);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].time, times[1]);
  EXPECT_EQ(got[0].text, "");
  EXPECT_EQ(got[0].infection, "A");
  storage_close(storage);
}

TEST_P(Store, UploadsRoundTripAndCount) {
  std::string error;
  Storage* storage = open(StorageMode::kReadWrite, error);
  ASSERT_NE(storage, nullptr) << error;
  // Starts at a value no count can have, so a call that succeeds without setting it is noticed.
  std::int64_t count = -1;
  ASSERT_TRUE(storage_count_uploads(*storage, count));
  EXPECT_EQ(count, 0);
  // The size is above 4294967295, so it comes back right only if it is kept in more than 32 bits
  // on the whole way.
  UploadRecord a{0, "2026-12-17T10:00:00Z", "127.0.0.1", "upload-a.bin", "C:\\x\\debug.log", "me@example.org",
                 5000000000ull, "D41D8CD98F00B204E9800998ECF8427E"};
  UploadRecord b = a;
  b.stored_name = "upload-b.bin";
  b.client_filename = "'; DELETE FROM uploads; --";
  ASSERT_TRUE(storage_add_upload(*storage, a));
  ASSERT_TRUE(storage_add_upload(*storage, b));
  // The copy carries the stored name upload-a.bin again, which is already taken, so the store
  // refuses it and the count below stays at 2.
  UploadRecord same_name = a;
  EXPECT_FALSE(storage_add_upload(*storage, same_name));  // one record per stored file
  ASSERT_TRUE(storage_count_uploads(*storage, count));
  EXPECT_EQ(count, 2);
  std::vector<UploadRecord> got;
  // Newest first with a limit of 1 gives the record stored last, which is b.
  ASSERT_TRUE(storage_each_upload(*storage, true, 1, [&](const UploadRecord& r) { got.push_back(r); }));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, b.id);
  EXPECT_EQ(got[0].client_filename, b.client_filename);
  EXPECT_EQ(got[0].size, 5000000000ull);
  EXPECT_EQ(got[0].digest, a.digest);
  EXPECT_EQ(got[0].email, a.email);
  storage_close(storage);
}

TEST_P(Store, OpenFailures) {
  std::string error;
  // Opening read-only does not create a store, so a listing before the first start of the service
  // fails instead of showing an empty store.
  EXPECT_EQ(open(StorageMode::kReadOnly, error), nullptr) << "no store yet";
  EXPECT_FALSE(error.empty());
  // Something that is no database of either kind.
  error.clear();
  EXPECT_EQ(storage_open_database("mysql://localhost/x", folder_.str(), StorageMode::kReadWrite, error), nullptr);
  EXPECT_FALSE(error.empty());
  if (GetParam() == Backend::kPostgresql) {
    // No server at that socket, no such database: refused at once with libpq's reason.
    for (const std::string& url : {std::string("postgresql:///postgres?host=/nonexistent-ox-socket&connect_timeout=2"),
                                   database_ + "&dbname=no_such_ox_database"}) {
      // Cleared before each attempt so that the text found afterwards comes from this one.
      error.clear();
      EXPECT_EQ(storage_open_database(url, folder_.str(), StorageMode::kReadWrite, error), nullptr) << url;
      EXPECT_NE(error.find("cannot connect"), std::string::npos) << error;
    }
    // The checks below are about folders and files, which only the SQLite backend has.
    return;
  }
  error.clear();
  // A missing data folder is an error too: opening for writing creates the store but not the
  // folder around it.
  EXPECT_EQ(storage_open((folder_.path / "missing").string(), StorageMode::kReadWrite, error), nullptr);
  EXPECT_FALSE(error.empty());
  // A file that is not a database.
  {
    // Written under the name the store uses in its folder, so both opens below come upon this
    // file.
    std::FILE* file = std::fopen((folder_.path / "ostrivex-service.sqlite").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("not a database, just text that is long enough to be read as a header page....", file);
    // Closed before the opens so that the buffered text is really in the file.
    std::fclose(file);
  }
  // Opening for writing does not turn the foreign file into a new store, so the read-only open
  // after it fails as well.
  EXPECT_EQ(open(StorageMode::kReadWrite, error), nullptr);
  EXPECT_EQ(open(StorageMode::kReadOnly, error), nullptr);
}

// The writer stores from inside the reader's callback, on the same thread. If a commit had to wait
// for open reads it would wait for a reader that cannot go on, until some timeout ended it.
TEST_P(Store, AReaderNeverHoldsACommitBack) {
  std::string error;
  Storage* writer = open(StorageMode::kReadWrite, error);
  ASSERT_NE(writer, nullptr) << error;
  FeedbackRecord first = feedback("2026-12-16T10:00:00Z", "first", "Rogue");
  ASSERT_TRUE(storage_add_feedback(*writer, first));
  // A listing (another process in use) in the middle of its read while the service stores.
  Storage* reader = open(StorageMode::kReadOnly, error);
  ASSERT_NE(reader, nullptr) << error;
  std::vector<std::string> seen;
  bool stored = false;
  // The clock is there to tell a commit that went through at once from one that got through only
  // after waiting.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(storage_each_feedback(*reader, FeedbackQuery{}, [&](const FeedbackRecord& record) {
    seen.push_back(record.text);
    FeedbackRecord during = feedback("2026-12-16T10:00:01Z", "during the read", "");
    // Kept in a variable and checked after the read, so a refusal is reported apart from a failed
    // read.
    stored = storage_add_feedback(*writer, during);
  }));
  EXPECT_TRUE(stored);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << "the commit waited for the reader";
  EXPECT_EQ(seen, std::vector<std::string>{"first"});  // the reader's snapshot
  storage_close(reader);
  // The record stored during the read was missing only from that snapshot. A new query finds both.
  EXPECT_EQ(read_all(*writer, FeedbackQuery{}).size(), 2u);
  storage_close(writer);
}

// The day is the first one included, and each entry is one family on one day.
std::vector<FamilyDayCount> counts_since(Storage& storage, const std::string& day) {
  std::vector<FamilyDayCount> out;
  EXPECT_TRUE(storage_family_counts(storage, day, [&](const FamilyDayCount& c) { out.push_back(c); }));
  return out;
}

// The page's counts from the store equal those counted over every report of the window.
void expect_counts_match_the_reports(Storage& storage, const std::vector<std::string>& days) {
  std::vector<ReportFamilies> reports;
  FeedbackQuery all;
  // Only times and family lists are needed, so the texts are not read.
  all.text_chars = 0;
  for (const FeedbackRecord& r : read_all(storage, all)) reports.push_back({r.time, r.infection});
  // The expected figures are counted from the reports themselves, with no use of the stored
  // counts, so an error in keeping those shows as a difference.
  const DetectionSummary expected = summarise_detections(reports, days);
  // The first element is used as the start of the window, so days must not be empty and must begin
  // with the earliest day.
  const DetectionSummary got = summarise_family_days(counts_since(storage, days.front()), days);
  // The sizes must agree before the loop indexes both lists. Families are compared by position, so
  // their order has to match as well.
  ASSERT_EQ(got.families.size(), expected.families.size());
  for (std::size_t i = 0; i < got.families.size(); ++i) {
    EXPECT_EQ(got.families[i].name, expected.families[i].name);
    EXPECT_EQ(got.families[i].reports, expected.families[i].reports);
  }
  ASSERT_EQ(got.days.size(), expected.days.size());
  for (std::size_t i = 0; i < got.days.size(); ++i) EXPECT_EQ(got.days[i].detections, expected.days[i].detections);
}

// Covers a repeated name, stray blanks and bars, an empty list, a report in the last second of a
// day and one from the day before the window.
TEST_P(Store, FamilyCountsKeptOnInsertAndCountedOnceForAnOlderStore) {
  std::string error;
  Storage* storage = open(StorageMode::kReadWrite, error);
  ASSERT_NE(storage, nullptr) << error;
  const struct {
    const char* time;
    const char* infection;
  } reports[] = {
      {"2026-12-01T10:00:00Z", "Rogue|Fake"}, {"2026-12-01T23:59:59Z", "Rogue|Rogue| Fake |"},
      {"2026-12-02T00:00:00Z", ""},           {"2026-12-03T08:00:00Z", "Zeroaccess"},
      {"2026-11-30T08:00:00Z", "Old"},        {"2026-12-03T09:00:00Z", "Rogue"},
  };
  for (const auto& r : reports) {
    FeedbackRecord record = feedback(r.time, "t", r.infection);
    ASSERT_TRUE(storage_add_feedback(*storage, record));
  }
  const std::vector<std::string> days = {"2026-12-01", "2026-12-02", "2026-12-03"};
  expect_counts_match_the_reports(*storage, days);
  const std::vector<FamilyDayCount> counts = counts_since(*storage, "2026-12-01");
  std::int64_t rogue_first_day = 0;
  for (const FamilyDayCount& c : counts) {
    EXPECT_NE(c.family, "Old");  // before the window: not read
    if (c.day == "2026-12-01" && c.family == "Rogue") rogue_first_day = c.reports;
  }
  // Two reports of 1 December name Rogue, one of them twice. The name appears three times but
  // counts 2.
  EXPECT_EQ(rogue_first_day, 2);  // each report's names once
  storage_close(storage);
  if (GetParam() != Backend::kSqlite) return;  // a PostgreSQL store has kept the counts from its start

  // A store from before the counts were kept: its reports are counted at the next open.
  sqlite3* db = nullptr;
  // The file is opened directly with SQLite, after the store was closed, to take it back to the
  // state before counts were kept.
  ASSERT_EQ(sqlite3_open((folder_.path / "ostrivex-service.sqlite").c_str(), &db), SQLITE_OK);
  // Version 0 is what makes the next open count the reports. Deleting the rows first means that
  // any count found afterwards was made by that open.
  ASSERT_EQ(sqlite3_exec(db, "DELETE FROM family_days; PRAGMA user_version = 0;", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  storage = open(StorageMode::kReadWrite, error);
  ASSERT_NE(storage, nullptr) << error;
  EXPECT_EQ(counts_since(*storage, "2026-12-01").size(), counts.size());
  expect_counts_match_the_reports(*storage, days);
  // After the recount an insert must add to the counts made from the older reports: Rogue on 3
  // December goes from 1 to 2.
  FeedbackRecord more = feedback("2026-12-03T10:00:00Z", "t", "Rogue");
  ASSERT_TRUE(storage_add_feedback(*storage, more));
  expect_counts_match_the_reports(*storage, days);
  storage_close(storage);
}

TEST_P(Store, AFullStoreKeepsNeitherTheReportNorItsCounts) {
  std::string error;
  Storage* storage = open(StorageMode::kReadWrite, error);
  ASSERT_NE(storage, nullptr) << error;
  // Room for some reports past what an empty store holds (PostgreSQL's empty tables and indexes
  // take about 100 KiB), with texts that do not compress.
  ASSERT_TRUE(storage_set_quota(*storage, 256 * 1024));
  std::size_t stored = 0;
  StoreFailure failure;
  // A fixed seed gives the same texts on each run, so the point where the store fills does not
  // depend on chance.
  std::uint32_t noise = 12345;
  for (int i = 0; i < 40; ++i) {
    std::string text(10000, ' ');
    // A linear congruential step on 32 unsigned bits, where overflow wraps by definition. The
    // upper half picks the letter: the first step gives 3554416254, shifted to 54236, which is a
    // multiple of 26 and so an a.
    for (char& c : text) c = static_cast<char>('a' + ((noise = noise * 1103515245u + 12345u) >> 16) % 26);
    FeedbackRecord record = feedback("2026-12-01T10:00:00Z", text, "Rogue");
    // Stops at the first refusal, so failure describes that one and stored counts only the reports
    // before it.
    if (!storage_add_feedback(*storage, record, &failure)) break;
    ++stored;
  }
  EXPECT_GT(stored, 0u);
  EXPECT_LT(stored, 40u);
  // The flag sets a full store apart from other failures, whose reason would be printed here.
  EXPECT_TRUE(failure.full) << failure.reason;
  EXPECT_EQ(read_all(*storage, FeedbackQuery{}).size(), stored);
  const std::vector<FamilyDayCount> counts = counts_since(*storage, "2026-12-01");
  ASSERT_EQ(counts.size(), 1u);
  // The refused report also named Rogue, so a count raised before the refusal and not taken back
  // would be one too high.
  EXPECT_EQ(counts[0].reports, static_cast<std::int64_t>(stored));
  storage_close(storage);
}

// Instances sharing a store share each sender's window: two handles count as one.
TEST_P(Store, SharedRateWindowsPerBucketAndAddress) {
  std::string error;
  Storage* one = open(StorageMode::kReadWrite, error);
  ASSERT_NE(one, nullptr) << error;
  bool allowed = false;
  if (GetParam() == Backend::kSqlite) {
    EXPECT_FALSE(storage_is_shared(*one));
    // The false return says that the store made no decision. It is not a refusal of the request,
    // which would come back through allowed.
    EXPECT_FALSE(storage_rate_allow(*one, "requests", "10.0.0.1", 3, 1000, allowed)) << "the instance's own table decides";
    storage_close(one);
    return;
  }
  Storage* two = open(StorageMode::kReadWrite, error);
  ASSERT_NE(two, nullptr) << error;
  EXPECT_TRUE(storage_is_shared(*one));
  // With a limit of 3, the requests at 1000, 1010 and 1020 use up the window even though they
  // alternate between handles. It runs from its first request, so 1059 is still refused and 1060
  // starts a new one. Another address or another bucket has its own window.
  const struct {
    Storage* store;
    const char* bucket;
    const char* address;
    std::int64_t now;
    bool allowed;
  } steps[] = {
      {one, "requests", "10.0.0.1", 1000, true},  {two, "requests", "10.0.0.1", 1010, true},
      {one, "requests", "10.0.0.1", 1020, true},  {two, "requests", "10.0.0.1", 1030, false},
      {one, "requests", "10.0.0.1", 1059, false}, {two, "requests", "10.0.0.2", 1059, true},
      {two, "version", "10.0.0.1", 1059, true},   {one, "requests", "10.0.0.1", 1060, true},  // a new window
      {two, "requests", "10.0.0.1", 1061, true},  {one, "requests", "10.0.0.1", 1062, true},
      {two, "requests", "10.0.0.1", 1063, false}, {one, "requests", "x'); DROP TABLE uploads; --", 1063, true},
  };
  for (const auto& step : steps) {
    // Set to the opposite of what is expected, so a call that leaves it untouched fails the check
    // below.
    allowed = !step.allowed;
    ASSERT_TRUE(storage_rate_allow(*step.store, step.bucket, step.address, 3, step.now, allowed));
    EXPECT_EQ(allowed, step.allowed) << step.bucket << " " << step.address << " at " << step.now;
  }
  std::int64_t count = -1;
  // The uploads table still answers after the address that holds SQL, so that text was taken as a
  // value and not run.
  EXPECT_TRUE(storage_count_uploads(*one, count));
  EXPECT_EQ(count, 0);
  storage_close(one);
  storage_close(two);
}

// Two instances store at once into one database: every report is kept once, with its counts.
TEST_P(Store, TwoWritersTogetherLoseNothing) {
  std::string error;
  Storage* stores[2] = {open(StorageMode::kReadWrite, error), nullptr};
  ASSERT_NE(stores[0], nullptr) << error;
  // SQLite gets the same handle twice, so there the test is about threads sharing one handle.
  // PostgreSQL gets two handles, used by two threads each.
  stores[1] = GetParam() == Backend::kPostgresql ? open(StorageMode::kReadWrite, error) : stores[0];
  ASSERT_NE(stores[1], nullptr) << error;
  constexpr int kEach = 50;
  std::vector<std::thread> writers;
  std::atomic<int> failed{0};
  for (int w = 0; w < 4; ++w) {
    // The index is captured by value because the loop changes it while the threads already run.
    writers.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i) {
        // Each call has a record of its own, since storing writes the id into it.
        FeedbackRecord record = feedback("2026-12-02T10:00:00Z", "w" + std::to_string(w), "B|A");
        if (!storage_add_feedback(*stores[w % 2], record)) ++failed;
      }
    });
  }
  // All threads have to be finished before the failures and the rows are read.
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(failed.load(), 0);
  FeedbackQuery all;
  all.text_chars = 0;
  EXPECT_EQ(read_all(*stores[1], all).size(), 4u * kEach);
  const std::vector<FamilyDayCount> counts = counts_since(*stores[0], "2026-12-02");
  ASSERT_EQ(counts.size(), 2u);
  // Each of the 200 reports names both families, so each family must reach 200. An increment lost
  // between two writers would leave it lower.
  for (const FamilyDayCount& c : counts) EXPECT_EQ(c.reports, 4 * kEach) << c.family;
  // With SQLite both entries are the same handle, which must be closed only once.
  if (stores[1] != stores[0]) storage_close(stores[1]);
  storage_close(stores[0]);
}

// A restart of the database server between two reports loses neither: every pooled connection
// the server dropped is made again and its statement sent again.
TEST_P(Store, AServerRestartLosesNoReport) {
  // The variable holds the shell command that restarts the server. Without it the test is skipped,
  // on SQLite as well.
  const char* restart = std::getenv("OX_TEST_POSTGRES_RESTART");
  if (GetParam() != Backend::kPostgresql || !restart) GTEST_SKIP() << "a PostgreSQL server's restart";
  std::string error;
  Storage* storage = open(StorageMode::kReadWrite, error);
  ASSERT_NE(storage, nullptr) << error;
  // Every connection of the pool in use once, so that each is one the server will drop.
  std::vector<std::thread> writers;
  for (int w = 0; w < 8; ++w) {
    writers.emplace_back([&] {
      FeedbackRecord record = feedback("2026-12-05T10:00:00Z", "before", "A");
      EXPECT_TRUE(storage_add_feedback(*storage, record));
    });
  }
  for (std::thread& writer : writers) writer.join();
  // The command has to return 0, otherwise the writes below would say nothing about a restart.
  ASSERT_EQ(std::system(restart), 0) << restart;
  for (int i = 0; i < 8; ++i) {
    FeedbackRecord record = feedback("2026-12-05T11:00:00Z", "after " + std::to_string(i), "A");
    StoreFailure failure;
    EXPECT_TRUE(storage_add_feedback(*storage, record, &failure)) << i << ": " << failure.reason;
  }
  // Eight reports from before and eight from after. A larger number would mean that a statement
  // sent again had stored its report twice.
  EXPECT_EQ(read_all(*storage, FeedbackQuery{}).size(), 16u);
  storage_close(storage);
}

// Runs each test of the fixture once per backend, with the name from backend_name at the end of
// the test's name.
INSTANTIATE_TEST_SUITE_P(Backends, Store, testing::Values(Backend::kSqlite, Backend::kPostgresql), backend_name);

}  // namespace
