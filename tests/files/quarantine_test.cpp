// The quarantine's scrambling, names and log text, and the text and name rules of the file probes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/worker_text.h"
#include "db/signature_db.h"
#include "files/quarantine.h"
#include "platform/folder_listing.h"
#include "platform/text.h"

namespace {

// Fills position i with i * 131 + 7 cut to a byte: 7, 138, 13 and so on. Since 131 is odd, the
// values repeat only after 256 bytes, which is no multiple of the 22-byte key, so the data does
// not repeat in step with the key.
std::vector<std::uint8_t> Sample(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return bytes;
}

// Runs the bytes through ScrambleOpenFile in a temporary file and reads the result back. The write
// leaves the position at the end, so the call itself has to go back to the first byte. A failed
// tmpfile is reported and gives an empty vector, because the ASSERT macros cannot be used in a
// function that returns a value.
std::vector<std::uint8_t> Scrambled(const std::vector<std::uint8_t>& bytes, std::size_t key_size = 22) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  if (file == nullptr) return {};
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  EXPECT_TRUE(ScrambleOpenFile(file, key_size));
  std::fseek(file, 0, SEEK_SET);
  // Sixteen bytes more than went in, so that anything the scrambling appended would be read too
  // and change the size the callers compare.
  std::vector<std::uint8_t> out(bytes.size() + 16);
  out.resize(std::fread(out.data(), 1, out.size(), file));
  std::fclose(file);
  return out;
}

TEST(Scramble, EachByteIsXoredWithTheKeyByteOfItsPositionAcrossBlocks) {
  const std::uint8_t* key = QuarantineKey();
  // Sizes on both sides of the key length and of the 4096-byte block, and an empty file. Since
  // 4096 % 22 is 4, the byte at 4096 must use key[4]; a restart at the block would use key[0].
  for (std::size_t size : {0u, 1u, 21u, 22u, 23u, 4095u, 4096u, 4097u, 8192u, 9001u}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> plain = Sample(size);
    std::vector<std::uint8_t> once = Scrambled(plain);
    ASSERT_EQ(once.size(), size) << "no header, no trailer";
    std::size_t wrong = 0;
    // Mismatches are counted, so a wrong key gives one failure per size and not one per byte.
    for (std::size_t i = 0; i < size; ++i) wrong += once[i] != (plain[i] ^ key[i % 22]);
    EXPECT_EQ(wrong, 0u) << "the key index must not restart at a 4096-byte block";
    EXPECT_EQ(Scrambled(once), plain) << "scrambling twice restores the file";
  }
}

// The expected bytes come from descramble with the signature database's key, so changing the key
// or its length on one side only fails here.
TEST(Scramble, UsesTheSignatureDatabaseKey) {
  std::vector<std::uint8_t> bytes = Sample(100);
  std::vector<std::uint8_t> expected = bytes;
  descramble(expected.data(), expected.size(), 0, signature_db_key(), kDbKeySize);
  EXPECT_EQ(Scrambled(bytes), expected);
  std::vector<std::uint8_t> part(bytes.begin() + 30, bytes.end());
  // The third argument is the block's position in the file. The tail starts from plain bytes and
  // must come out equal to the tail of the whole run.
  ScrambleBytes(part.data(), part.size(), 30);
  EXPECT_TRUE(std::equal(part.begin(), part.end(), expected.begin() + 30)) << "a block at offset 30 uses key index 8";
}

// With length 4, byte 4 goes back to key[0], where the full length would take key[4].
TEST(Scramble, AShorterKeyLengthRepeatsSooner) {
  const std::uint8_t* key = QuarantineKey();
  std::vector<std::uint8_t> plain = Sample(50);
  std::vector<std::uint8_t> once = Scrambled(plain, 4);
  ASSERT_EQ(once.size(), plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(once[i], plain[i] ^ key[i % 4]) << i;
}

// The path steps in when the name is empty. Of either one, just the text after the last separator
// is kept, and a colon counts as one: D:name gives name. What leaves no usable name, such as .. or
// two empty texts, becomes file.
TEST(QuarantineNames, StayInsideTheQuarantineFolder) {
  struct Case {
    const wchar_t* name;
    const wchar_t* path;
    const wchar_t* base;
  } cases[] = {
      {L"a.exe", L"C:\\x\\a.exe", L"a.exe"},
      {L"", L"C:\\x\\b.dll", L"b.dll"},
      {L"..\\..\\evil.exe", L"C:\\x\\evil.exe", L"evil.exe"},
      {L"C:/dir/c.sys", L"", L"c.sys"},
      {L"..", L"C:\\x\\..", L"file"},
      {L"", L"", L"file"},
      {L"D:name", L"", L"name"},
  };
  for (const Case& c : cases) EXPECT_EQ(QuarantineBaseName(c.name, c.path), c.base) << c.name << " " << c.path;
  // Number 0 adds nothing; from 1 on the number goes in brackets before .vir, so a second a.exe
  // does not take the name of the first copy.
  EXPECT_EQ(VirFileName(L"a.exe", 0), L"a.exe.vir");
  EXPECT_EQ(VirFileName(L"a.exe", 1), L"a.exe(1).vir");
  EXPECT_EQ(VirFileName(L"a.exe", 12), L"a.exe(12).vir");
}

// Leaves quarantine_name empty, which makes the log lines fall back to the name plus .vir.
FileRecord Record(const wchar_t* name, const wchar_t* path, std::uint32_t result) {
  FileRecord record;
  record.name = name;
  record.path = path;
  record.removal_result = result;
  return record;
}

// Reason tags are joined with | inside the brackets, and the brackets stay when there are no tags.
// The move list's header has no brackets at all.
TEST(QuarantineLog, BlockTexts) {
  LogTime time{5, 3, 2013, 4, 7, 9};
  FileRecord record = Record(L"a.exe", L"C:\\x\\a.exe", Removed);
  EXPECT_EQ(RemovalBlockHeader(record, time), L"\n\n[] Time : 05/03/2013 04:07:09\n --------------------------\n");
  record.reason_tags = {L"Rogue.Fake", L"Del.Parent"};
  EXPECT_EQ(RemovalBlockHeader(record, time),
            L"\n\n[Rogue.Fake|Del.Parent] Time : 05/03/2013 04:07:09\n --------------------------\n");
  EXPECT_EQ(MoveListHeader(time), L"\n\n Time : 05/03/2013 04:07:09\n --------------------------\n");
}

// The removal line takes its prefix from removal_result. The move line ignores that field and says
// ERROR only when its flag is false, so a RemoveFailed record passed with true has no prefix
// there. A folder is shown by its bare name, without .vir.
TEST(QuarantineLog, ResultLinesNameTheCopyThatExists) {
  struct Case {
    FileRecord record;
    const wchar_t* removal;
    const wchar_t* moved;
  };
  FileRecord second = Record(L"a.exe", L"D:\\y\\a.exe", Removed);
  second.quarantine_name = L"a.exe(1).vir";
  FileRecord reboot = Record(L"a.exe", L"C:\\x\\a.exe", RemovedAtReboot);
  reboot.quarantine_name = L"a.exe.vir";
  FileRecord folder = Record(L"ROOT", L"C:\\x", Removed);
  folder.is_folder = true;
  Case cases[] = {
      {Record(L"a.exe", L"C:\\x\\a.exe", Removed), L"[a.exe.vir] -> C:\\x\\a.exe\n", L"[a.exe.vir] -> C:\\x\\a.exe\n"},
      {second, L"[a.exe(1).vir] -> D:\\y\\a.exe\n", L"[a.exe(1).vir] -> D:\\y\\a.exe\n"},
      {reboot, L"REBOOT [a.exe.vir] -> C:\\x\\a.exe\n", L"[a.exe.vir] -> C:\\x\\a.exe\n"},
      {Record(L"a.exe", L"C:\\x\\a.exe", RemoveFailed), L"ERROR [a.exe.vir] -> C:\\x\\a.exe\n",
       L"[a.exe.vir] -> C:\\x\\a.exe\n"},
      {folder, L"[ROOT] -> C:\\x\n", L"[ROOT] -> C:\\x\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RemovalResultLine(c.record), c.removal);
    EXPECT_EQ(MoveListLine(c.record, true), c.moved);
  }
  EXPECT_EQ(MoveListLine(Record(L"a.exe", L"C:\\x\\a.exe", Removed), false), L"ERROR [a.exe.vir] -> C:\\x\\a.exe\n");
}

TEST(QuarantineLog, EveryResultLineGivesItsPathBack) {
  FileRecord record = Record(L"b c.dll", L"C:\\Program Files\\b c.dll", RemoveFailed);
  for (std::uint32_t result : {Removed, RemovedAtReboot, RemoveFailed}) {
    record.removal_result = result;
    std::wstring line = RemovalResultLine(record);
    // Result lines end in a newline, which has to go because PreviousRunPath is given a single
    // line without its break.
    line.pop_back();
    EXPECT_EQ(PreviousRunPath(line), record.path);
  }
  std::wstring line = MoveListLine(record, false);
  line.pop_back();
  EXPECT_EQ(PreviousRunPath(line), record.path);
}

// Each path carries a tail in the very form of a result line, after CR LF, LF, CR or U+2028; the
// name and the tag hold breaks as well. No line of the joined text may give a path back, the
// record's own line included.
TEST(QuarantineLog, LineBreaksInAPathStayInItsOwnLine) {
  // A quoted command line keeps its line breaks; a path taken from one must not add a line that
  // the next start reads as an earlier run's file.
  const wchar_t* const paths[] = {
      L"C:\\x\\a.exe\r\n[k.vir] -> C:\\Windows\\system32\\kernel32.dll",
      L"C:\\x\\a.exe\n[k.vir] -> C:\\Windows\\system32\\kernel32.dll",
      L"C:\\x\\a.exe\r[k.vir] -> C:\\Windows\\system32\\kernel32.dll",
      L"C:\\x\\a.exe\u2028[k.vir] -> C:\\Windows\\system32\\kernel32.dll",
  };
  for (const wchar_t* path : paths) {
    FileRecord record = Record(L"a\r\nb.exe", path, RemoveFailed);
    record.reason_tags = {L"Tag\nX"};
    for (std::uint32_t result : {Removed, RemovedAtReboot, RemoveFailed}) {
      record.removal_result = result;
      const std::wstring text = RemovalBlockHeader(record, LogTime{}) + RemovalResultLine(record) +
                                MoveListLine(record, true) + MoveListLine(record, false);
      for (const std::wstring& line : SplitLines(text)) {
        EXPECT_EQ(line.find_first_of(L"\r\u2028"), std::wstring::npos);
        EXPECT_EQ(PreviousRunPath(line), std::nullopt) << to_utf8(line);
      }
    }
  }
}

// An entry of the kind not wanted is dropped whatever the filter: a.exe fails even an empty filter
// when folders are wanted. The dot entries are dropped as well, and * in a filter is a plain
// character.
TEST(FileProbes, NameFilterIsACaseBlindSubstring) {
  struct Case {
    const wchar_t* name;
    bool is_directory;
    bool want_folders;
    const wchar_t* filter;
    bool kept;
  } cases[] = {
      {L"MyTemp.exe", false, false, L"temp", true},  {L"TEMP1", false, false, L"temp", true},
      {L"tmp.exe", false, false, L"temp", false},    {L"te", false, false, L"temp", false},
      {L"TEMP1", true, false, L"temp", false},       {L"TEMP1", true, true, L"temp", true},
      {L"a.exe", false, true, L"", false},           {L"a.exe", false, false, L"", true},
      {L".", true, true, L"", false},                {L"..", true, true, L"", false},
      {L"x*y", false, false, L"*", true},            {L"xy", false, false, L"*", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeepListedEntry(c.name, c.is_directory, c.want_folders, c.filter), c.kept)
        << c.name << " " << c.filter << " dir " << c.is_directory << " want " << c.want_folders;
  }
}

// A line feed ends a line and does not open another, so a lone one gives one empty line. A
// carriage return is dropped only right before a line feed. A leading UTF-8 byte order mark goes;
// bytes that are not valid UTF-8 become one character each, E9 giving U+00E9.
TEST(FileProbes, TextLines) {
  using Lines = std::vector<std::wstring>;
  struct Case {
    // A std::string, so that a row can hold a zero byte, which must come through inside its line.
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"a", {L"a"}},
      {"a\n", {L"a"}},
      {"a\r\nb\n\nc", {L"a", L"b", L"", L"c"}},
      {"\n", {L""}},
      {"a\rb\r\n", {L"a\rb"}},
      {"\r", {L"\r"}},
      {"\xEF\xBB\xBF" "127.0.0.1 localhost\r\n", {L"127.0.0.1 localhost"}},
      {"caf\xC3\xA9\n", {L"caf\u00e9"}},
      {"caf\xE9\n\xFF", {L"caf\u00e9", L"\u00ff"}},
      {std::string("a\0b\n", 4), {std::wstring(L"a\0b", 3)}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitTextLines(c.bytes), c.lines) << c.bytes;
}

}  // namespace
