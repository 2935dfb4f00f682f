// The container: descrambling, the read-only file system as SQLite calls it, and run_query.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "db/signature_db.h"
#include "platform/text.h"
#include "tests/db/test_db.h"

namespace {

std::vector<std::uint8_t> Plain(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
  return bytes;
}

std::vector<std::uint8_t> Scrambled(const std::vector<std::uint8_t>& plain) {
  std::vector<std::uint8_t> out = plain;
  for (std::size_t p = 0; p < out.size(); ++p) out[p] ^= signature_db_key()[p % kDbKeySize];
  return out;
}

TEST(Descramble, KeyIndexFollowsTheAbsoluteOffset) {
  const std::uint8_t* key = signature_db_key();
  struct Case {
    std::uint64_t offset;
    std::size_t size;
  };
  // Offset 0 starts at key index 0, offset 23 at index 1, and a read from 20 wraps at 22.
  for (Case c : {Case{0, 5}, Case{23, 3}, Case{20, 6}, Case{44, 22}, Case{(1ull << 40) + 3, 4}}) {
    std::vector<std::uint8_t> data(c.size, 0);
    descramble(data.data(), data.size(), c.offset, key, kDbKeySize);
    for (std::size_t i = 0; i < c.size; ++i) {
      EXPECT_EQ(data[i], key[(c.offset + i) % kDbKeySize]) << "offset " << c.offset << " byte " << i;
    }
  }
}

// Drives the file system the way SQLite does: xOpen on a file object of szOsFile bytes, then the
// file methods.
class ReadonlyVfs : public ::testing::Test {
 protected:
  void SetUp() override {
    plain_ = Plain(100);
    image_ = Scrambled(plain_);
    ASSERT_TRUE(open_signature_db_image(db_, image_.data(), static_cast<std::uint32_t>(image_.size()),
                                        signature_db_key()));
    vfs_ = sqlite3_vfs_find(kReadonlyVfsName);
    ASSERT_NE(vfs_, nullptr);
    storage_.assign(static_cast<std::size_t>(vfs_->szOsFile), 0);
    file_ = reinterpret_cast<sqlite3_file*>(storage_.data());
  }
  void TearDown() override {
    if (file_ != nullptr && file_->pMethods != nullptr) file_->pMethods->xClose(file_);
    close_signature_db(db_);
  }

  std::vector<std::uint8_t> plain_, image_;
  SignatureDb db_;
  sqlite3_vfs* vfs_ = nullptr;
  std::vector<std::uint64_t> storage_;  // 8-byte aligned, like SQLite's own allocation
  sqlite3_file* file_ = nullptr;
};

TEST_F(ReadonlyVfs, ReadsDescrambleAndStopAtTheEnd) {
  int out_flags = 0;
  ASSERT_EQ(vfs_->xOpen(vfs_, "_", file_, SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READONLY, &out_flags), SQLITE_OK);
  sqlite3_int64 size = 0;
  ASSERT_EQ(file_->pMethods->xFileSize(file_, &size), SQLITE_OK);
  EXPECT_EQ(size, 100);

  struct Case {
    int amount;
    sqlite3_int64 offset;
    int result;
  };
  const Case cases[] = {
      {10, 0, SQLITE_OK}, {10, 23, SQLITE_OK}, {10, 18, SQLITE_OK},  // key index 0, 1, wrap at 22
      {10, 90, SQLITE_OK},                                             // ends exactly at the end
      {11, 90, SQLITE_IOERR_SHORT_READ},                               // one byte past it
      {4, 1000, SQLITE_IOERR_SHORT_READ},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(c.amount), 0xEE);
    ASSERT_EQ(file_->pMethods->xRead(file_, buffer.data(), c.amount, c.offset), c.result) << c.offset;
    for (int i = 0; i < c.amount; ++i) {
      std::uint8_t expected = c.result == SQLITE_OK ? plain_[static_cast<std::size_t>(c.offset + i)] : 0;
      ASSERT_EQ(buffer[static_cast<std::size_t>(i)], expected) << "offset " << c.offset << " byte " << i;
    }
  }
  // The image itself is never changed by a read.
  EXPECT_EQ(image_, Scrambled(plain_));
}

TEST_F(ReadonlyVfs, RefusesWritingAndServesNothingButTheMainDatabase) {
  EXPECT_EQ(register_readonly_vfs(), SQLITE_OK);  // a second registration changes nothing
  EXPECT_EQ(sqlite3_vfs_find(kReadonlyVfsName), vfs_);
  EXPECT_NE(sqlite3_vfs_find(nullptr), vfs_);     // never the default

  EXPECT_EQ(vfs_->xOpen(vfs_, "_", file_, SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READWRITE, nullptr), SQLITE_ERROR);
  file_->pMethods->xClose(file_);

  ASSERT_EQ(vfs_->xOpen(vfs_, "_-journal", file_, SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_int64 size = -1;
  file_->pMethods->xFileSize(file_, &size);
  EXPECT_EQ(size, 0);
  std::uint8_t byte = 0xEE;
  EXPECT_EQ(file_->pMethods->xRead(file_, &byte, 1, 0), SQLITE_IOERR_SHORT_READ);
  EXPECT_EQ(byte, 0);
  EXPECT_EQ(file_->pMethods->xWrite(file_, &byte, 1, 0), SQLITE_READONLY);
  EXPECT_EQ(file_->pMethods->xTruncate(file_, 0), SQLITE_READONLY);

  int exists = 1;
  EXPECT_EQ(vfs_->xAccess(vfs_, "_-journal", SQLITE_ACCESS_EXISTS, &exists), SQLITE_OK);
  EXPECT_EQ(exists, 0);
  char full[4] = {};
  vfs_->xFullPathname(vfs_, "abcdef", 4, full);
  EXPECT_STREQ(full, "abc");
}

class Query : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(OpenTestDb(db_)); }
  void TearDown() override { close_signature_db(db_); }
  SignatureDb db_;
};

TEST_F(Query, CellsCarryTheirTypes) {
  ASSERT_TRUE(run_query(db_, L"select Name,EnumName,EnumIndex,Priority,URL from PATTERNS_ENUM where Name=?1",
                        {L"Blank"}));
  const DbResult& result = *db_.last_result;
  ASSERT_TRUE(has_single_row(result));
  ASSERT_EQ(result.columns.size(), 5u);
  EXPECT_EQ(result.columns[0].name, L"Name");
  EXPECT_EQ(result.columns[1].name, L"EnumName");
  EXPECT_EQ(result.columns[0].cells[0].type, kCellText);
  EXPECT_EQ(result.columns[0].cells[0].text, L"Blank");
  // A NULL text cell: type 5 and empty text, told apart from "" by its type.
  EXPECT_EQ(result.columns[1].type, kCellNull);
  EXPECT_EQ(result.columns[1].cells[0].type, kCellNull);
  EXPECT_EQ(result.columns[1].cells[0].text, L"");
  // An integer cell: the value in `integer`, its text empty.
  EXPECT_EQ(result.columns[2].cells[0].type, kCellInteger);
  EXPECT_EQ(result.columns[2].cells[0].integer, 13);
  EXPECT_EQ(result.columns[2].cells[0].text, L"");

  ASSERT_TRUE(run_query(db_, L"select 2.5, x'00', 4000000000"));
  EXPECT_EQ(db_.last_result->columns[0].cells[0].type, kCellFloat);
  EXPECT_DOUBLE_EQ(db_.last_result->columns[0].cells[0].real, 2.5);
  EXPECT_EQ(db_.last_result->columns[1].cells[0].type, kCellBlob);
  EXPECT_EQ(db_.last_result->columns[2].cells[0].integer, 2147483647);  // saturates like a 32-bit long
}

TEST_F(Query, RowsComeInOrderAndNoRowsMeansNoColumns) {
  ASSERT_TRUE(run_query(db_, L"select EnumName from PATTERNS_ENUM where EnumIndex between 3 and 11 order by EnumIndex"));
  ASSERT_TRUE(has_rows(*db_.last_result));
  EXPECT_FALSE(has_single_row(*db_.last_result));
  ASSERT_EQ(db_.last_result->columns[0].cells.size(), 3u);
  EXPECT_EQ(db_.last_result->columns[0].cells[2].text, L"Rogue Gamma");

  ASSERT_TRUE(run_query(db_, L"select EnumName from PATTERNS_ENUM where EnumIndex=99"));
  EXPECT_TRUE(db_.last_result->columns.empty());
  EXPECT_FALSE(has_rows(*db_.last_result));
  EXPECT_FALSE(has_single_row(*db_.last_result));
}

TEST_F(Query, MachineValuesNeverChangeTheStatement) {
  // Quotes and SQL in a value are only text to compare.
  for (const wchar_t* value : {L"x\" or 1=1 --", L"' or ''='", L"Rogue Alpha\"; drop table PATTERNS;"}) {
    ASSERT_TRUE(run_query(db_, L"select EnumIndex from PATTERNS_ENUM where EnumName=?1", {value}));
    EXPECT_FALSE(has_rows(*db_.last_result)) << value;
  }
  ASSERT_TRUE(run_query(db_, L"select count(*) from PATTERNS"));
  EXPECT_EQ(db_.last_result->columns[0].cells[0].integer, 1);
}

// Statements are prepared once and run again: each run sees only its own values, a value not
// given this time is NULL (not the last run's), and a failed run does not spoil the next.
TEST_F(Query, ARepeatedStatementSeesOnlyItsOwnValues) {
  const std::wstring by_name = L"select EnumIndex from PATTERNS_ENUM where EnumName=?1";
  ASSERT_TRUE(run_query(db_, by_name, {L"Rogue Gamma"}));
  ASSERT_TRUE(has_single_row(*db_.last_result));
  const std::int32_t gamma = db_.last_result->columns[0].cells[0].integer;
  ASSERT_TRUE(run_query(db_, by_name, {L"Rogue Alpha"}));
  ASSERT_TRUE(has_single_row(*db_.last_result));
  EXPECT_NE(db_.last_result->columns[0].cells[0].integer, gamma);
  ASSERT_TRUE(run_query(db_, by_name));
  EXPECT_FALSE(has_rows(*db_.last_result)) << "the value of the run before was kept";
  ASSERT_TRUE(run_query(db_, by_name, {L"Rogue Gamma"}));
  ASSERT_TRUE(has_single_row(*db_.last_result));
  EXPECT_EQ(db_.last_result->columns[0].cells[0].integer, gamma);
  // Several statements in one text still all run, each time.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(run_query(db_, L"select 1; select 2"));
    ASSERT_EQ(db_.last_result->columns.size(), 1u);
    ASSERT_EQ(db_.last_result->columns[0].cells.size(), 2u) << round;
    EXPECT_EQ(db_.last_result->columns[0].cells[1].integer, 2);
  }
  EXPECT_FALSE(run_query(db_, L"select Nothing from NO_SUCH_TABLE"));
  EXPECT_FALSE(run_query(db_, L"select Nothing from NO_SUCH_TABLE"));
  ASSERT_TRUE(run_query(db_, by_name, {L"Rogue Gamma"}));
  EXPECT_TRUE(has_single_row(*db_.last_result));
}

TEST_F(Query, FailuresLeaveAnEmptyTable) {
  ASSERT_TRUE(run_query(db_, L"select Name from PATTERNS_ENUM"));
  EXPECT_FALSE(run_query(db_, L"select Nothing from NO_SUCH_TABLE"));
  EXPECT_TRUE(db_.last_result->columns.empty());
  EXPECT_FALSE(run_query(db_, L"create table X (a)"));  // the file system is read-only
  EXPECT_FALSE(run_query(db_, L"insert into PATTERNS values ('a','b')"));

  SignatureDb closed;
  EXPECT_FALSE(run_query(closed, L"select 1"));
  EXPECT_FALSE(open_signature_db_image(closed, nullptr, 0, signature_db_key()));
  EXPECT_EQ(closed.handle, nullptr);
}

// Damaged images: every query fails cleanly (no crash, no hang), and a failed query leaves an empty
// table. Each case damages a fresh descrambled copy of the test database.
TEST(DamagedImage, QueriesFailCleanly) {
  struct Case {
    const char* what;
    void (*damage)(std::vector<std::uint8_t>&);
  } const cases[] = {
      {"header magic", [](std::vector<std::uint8_t>& b) { b[0] = 'X'; }},
      {"only the first page", [](std::vector<std::uint8_t>& b) { b.resize(4096); }},
      {"every page after the first overwritten",
       [](std::vector<std::uint8_t>& b) { std::fill(b.begin() + 4096, b.end(), std::uint8_t{0xFF}); }},
      {"page size field absurd", [](std::vector<std::uint8_t>& b) { b[16] = 0x12; b[17] = 0x34; }},
      {"schema page overwritten", [](std::vector<std::uint8_t>& b) { std::fill(b.begin() + 100, b.begin() + 4096, std::uint8_t{0xA5}); }},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> plain(kTestSignatureDb, kTestSignatureDb + kTestSignatureDb_size);
    descramble(plain.data(), plain.size(), 0, signature_db_key(), kDbKeySize);
    ASSERT_EQ(std::string(plain.begin(), plain.begin() + 15), "SQLite format 3");
    c.damage(plain);
    SignatureDb db;
    if (open_signature_db_image(db, plain.data(), static_cast<std::uint32_t>(plain.size()), nullptr)) {
      EXPECT_FALSE(run_query(db, L"select EnumName,EnumIndex from PATTERNS_ENUM")) << c.what;
      EXPECT_TRUE(db.last_result->columns.empty()) << c.what;
      EXPECT_FALSE(run_query(db, L"select FileName from FILES_BL where ?1 GLOB FileName", {L"x.exe"})) << c.what;
    }
    close_signature_db(db);
  }
}

TEST(Utf8, RoundTripsOutsideAscii) {
  std::wstring text = L"Fa\u00e7ade \u0416 \u4e2d";
  std::string utf8 = to_utf8(text);
  EXPECT_EQ(utf8, "Fa\xc3\xa7" "ade \xd0\x96 \xe4\xb8\xad");
  EXPECT_EQ(from_utf8(utf8.data(), utf8.size()), text);
  EXPECT_EQ(from_utf8("\xe4\xb8", 2), L"\ufffd");  // truncated sequence
}

}  // namespace
