// The indexed signature search against the one-pass-per-signature search: the same answer and the
// same log line on hand-made cases where an automaton goes wrong, and on many random lists over a
// small alphabet, where matches overlap all the time.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "db/byte_signature.h"
#include "platform/debug_log.h"
#include "platform/text.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using SearchFunction = int (*)(const std::uint8_t*, std::size_t, const SignatureList&, DebugLog*);

// What one search did, in a form two searches can be compared by. `found` is the index of the
// signature in the list, or -1.
struct Outcome {
  int found = -1;
  std::wstring line;  // the log line without its time stamp; empty when nothing was logged
};

// Runs one search with a log of its own and reads back what it wrote.
Outcome Run(SearchFunction search, const Bytes& buffer, const SignatureList& list) {
  std::string path = testing::TempDir() + "ox_signature_search.log";
  // If a search logs nothing, a file left from an earlier run would be read back as its output.
  std::remove(path.c_str());
  DebugLog log;
  log.enabled = true;
  log.path = from_utf8(path.data(), path.size());
  log.start_tick = CurrentTick();
  Outcome outcome;
  // An empty vector may return any pointer from data(), so the empty buffer is passed as null with
  // length 0 to fix what is tested.
  outcome.found = search(buffer.empty() ? nullptr : buffer.data(), buffer.size(), list, &log);
  // A missing file means that nothing was logged, and the line stays empty.
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    std::string text;
    char chunk[256];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) text.append(chunk, got);
    std::fclose(file);
    // The text up to the first tab is the time stamp, which may differ between the two runs and
    // would break the comparison.
    std::size_t tab = text.find('\t');
    if (tab != std::string::npos) text.erase(0, tab + 1);
    outcome.line = from_utf8(text.data(), text.size());
  }
  std::remove(path.c_str());
  return outcome;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Numbered names tell entries with equal bytes apart, and the position in `texts` is the index the
// searches should return.
SignatureList Prepared(const std::vector<std::wstring>& texts) {
  SignatureList list;
  for (std::size_t i = 0; i < texts.size(); ++i) add_signature(list, L"Family" + std::to_wstring(i), texts[i]);
  prepare_signatures(list);
  return list;
}

// Both searches on one buffer; true when they agree in result and log line.
::testing::AssertionResult SameAsSimple(const Bytes& buffer, const SignatureList& list, int* found = nullptr) {
  // The comparison is about the index, so a list whose index is missing or out of date counts as a
  // failure before any search runs.
  if (!signatures_prepared(list)) return ::testing::AssertionFailure() << "the list is not prepared";
  Outcome indexed = Run(find_signature, buffer, list);
  Outcome simple = Run(find_signature_simple, buffer, list);
  // Set before the comparison, so the caller sees the indexed result even when the two searches
  // disagree.
  if (found != nullptr) *found = indexed.found;
  if (indexed.found != simple.found || indexed.line != simple.line) {
    return ::testing::AssertionFailure() << "indexed " << indexed.found << " " << testing::PrintToString(indexed.line)
                                         << ", simple " << simple.found << " "
                                         << testing::PrintToString(simple.line);
  }
  // The two sides are equal exactly in the two wrong states: a hit with an empty line, or no hit
  // with a line. This catches a fault that both searches share.
  if ((simple.found >= 0) == simple.line.empty()) {
    return ::testing::AssertionFailure() << "a hit without a log line or a line without a hit";
  }
  return ::testing::AssertionSuccess();
}

TEST(SignatureSearch, HandCasesAgreeWithTheSimpleSearch) {
  // The rule behind the expected indexes is that the match starting earliest in the buffer wins,
  // and at the same start the entry listed first. In "xxABCDEFyy", ABCD starts at 2 and CDEF at 4,
  // so ABCD wins in either list order. An index that reports whichever match ends first would get
  // the nested cases wrong: BC in "ABCDEFGH" ends at 2, long before the full eight letters that
  // start at 0.
  struct Case {
    const char* what;
    std::vector<std::wstring> texts;
    Bytes buffer;
    int found;
  } const cases[] = {
      {"overlap: the earlier start wins", {L"43444546", L"41424344"}, Text("xxABCDEFyy"), 1},
      {"overlap: the earlier start wins in either order", {L"41424344", L"43444546"}, Text("xxABCDEFyy"), 0},
      {"a short one ending first does not hide a long one starting earlier", {L"4243", L"4142434445464748"},
       Text("ABCDEFGH"), 1},
      {"shared prefix, the second completes", {L"41424358", L"41424359"}, Text("ABCABCY"), 1},
      {"a prefix listed after the longer one: the longer wins at that spot", {L"41424344", L"4142"}, Text("ABCD"), 0},
      {"a prefix listed after the longer one: alone where the longer does not fit", {L"41424344", L"4142"},
       Text("xABC"), 1},
      {"a prefix listed before the longer one wins", {L"4142", L"41424344"}, Text("ABCD"), 0},
      {"a suffix listed first loses to the one starting earlier", {L"424344", L"41424344"}, Text("ABCD"), 1},
      {"a suffix listed second", {L"41424344", L"424344"}, Text("ABCD"), 0},
      {"duplicates: the first in list order", {L"414243", L"414243"}, Text("ABC"), 0},
      {"the same byte by different texts logs the first one's text", {L"A", L"0A", L"0a"}, Bytes{1, 10, 10}, 0},
      {"at the very end of the buffer", {L"5859", L"5A"}, Text("AAAAXY"), 0},
      {"a single byte at the last position", {L"5A"}, Text("AAAAAZ"), 0},
      {"one byte short at the end", {L"58595A"}, Text("AAAXY"), -1},
      {"longer than the buffer", {L"4142434445464748", L"4748"}, Text("ABCDEF"), -1},
      {"longer than the buffer beside one that fits", {L"4142434445464748", L"4445"}, Text("ABCDEF"), 1},
      {"an odd last digit is a byte of its own", {L"41424", L"4142"}, Bytes{'A', 'B', 4}, 0},
      {"an odd digit that does not occur", {L"41424", L"4243"}, Text("ABC"), 1},
      {"single bytes: the list order at one position", {L"42", L"41"}, Text("xxAB"), 1},
      {"a single byte listed after a longer one at the same spot", {L"4142", L"41"}, Text("AB"), 0},
      {"a single byte listed before a longer one at the same spot", {L"41", L"4142"}, Text("AB"), 0},
      {"all zero bytes", {L"00000001", L"0000"}, Bytes(100, 0), 1},
      {"all zero bytes, only the one that needs a 1", {L"00000001"}, Bytes(100, 0), -1},
      {"zeros ending in the byte that completes it", {L"00000001"}, [] {
         Bytes b(100, 0);
         // The only 1 is at position 99, so the match starts at 96, and the search must keep its
         // three matched zeros through the long run before it.
         b.back() = 1;
         return b;
       }(), 0},
      {"the match restarts inside a failed attempt", {L"414142"}, Text("AAAAB"), 0},
      {"a failed long attempt holds a short one", {L"41424344", L"4243"}, Text("ABCBCD"), 1},
      {"no hexadecimal digits give a zero byte", {L"zz"}, Bytes{7, 0, 7}, 0},
      {"empty buffer", {L"41"}, Bytes{}, -1},
      {"nothing matches", {L"41424344", L"45"}, Text("xyzw"), -1},
  };
  for (const Case& c : cases) {
    SignatureList list = Prepared(c.texts);
    // -2 is not a result of either search, so it stays visible if SameAsSimple gives up before
    // searching.
    int found = -2;
    EXPECT_TRUE(SameAsSimple(c.buffer, list, &found)) << c.what;
    EXPECT_EQ(found, c.found) << c.what;
  }
  SignatureList empty;
  prepare_signatures(empty);
  EXPECT_TRUE(SameAsSimple(Text("ABC"), empty));
  // A null buffer with a nonzero length must give "nothing found" and not be read.
  EXPECT_EQ(find_signature(nullptr, 10, Prepared({L"41"})), -1);
}

// Lists drawn over a few byte values, with duplicates and prefixes of earlier entries, so that
// matches overlap, nest and tie at one position on almost every buffer.
TEST(SignatureSearch, RandomListsAgreeWithTheSimpleSearch) {
  // The fixed seed makes the generator repeat its sequence, so a failing round can be run again.
  std::mt19937 random(20260611);
  // Gives 0 to bound - 1. The bound must be at least 1, as 0 - 1 would wrap to the largest size;
  // the callers check for empty containers first.
  auto below = [&random](std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random); };
  const std::size_t alphabets[] = {2, 3, 4, 256};
  int hits = 0;
  int runs = 0;
  for (int round = 0; round < 1500; ++round) {
    std::size_t alphabet = alphabets[round % 4];
    auto byte = [&]() { return static_cast<std::uint8_t>(below(alphabet)); };
    std::vector<Bytes> chosen;
    std::vector<std::wstring> texts;
    std::size_t count = 1 + below(alphabet == 256 ? 40 : 10);
    for (std::size_t k = 0; k < count; ++k) {
      Bytes bytes;
      // Shapes 0 to 2 reuse an earlier entry and 3 to 5 draw new bytes, about half each. The first
      // entry is always new, because there is nothing yet to reuse.
      std::size_t shape = below(6);
      if (shape == 0 && !chosen.empty()) {
        bytes = chosen[below(chosen.size())];  // a duplicate
      } else if (shape == 1 && !chosen.empty()) {
        bytes = chosen[below(chosen.size())];  // a prefix of an earlier one
        // The length is 1 up to the full size, so a prefix is never empty but may be the whole
        // entry.
        bytes.resize(1 + below(bytes.size()));
      } else if (shape == 2 && !chosen.empty()) {
        bytes = chosen[below(chosen.size())];  // a suffix of an earlier one
        // At most size - 1 bytes are erased, which leaves at least one.
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(below(bytes.size())));
      } else {
        bytes.resize(1 + below(alphabet == 256 ? 12 : 6));
        for (std::uint8_t& b : bytes) b = byte();
      }
      std::wstring text;
      for (std::uint8_t b : bytes) {
        wchar_t pair[3];
        std::swprintf(pair, 3, L"%02X", b);
        text += pair;
      }
      // An odd last digit stands for a byte below 16 of its own.
      if (bytes.back() < 16 && below(2) == 0) text.erase(text.size() - 2, 1);
      // `chosen` keeps the full bytes even when the text lost a digit. Bytes 41 05 may be written
      // "415", which still stands for 41 and 05.
      chosen.push_back(bytes);
      texts.push_back(text);
    }
    SignatureList list = Prepared(texts);
    for (int b = 0; b < 4; ++b) {
      // Lengths run from 0 to 47, or to 399 for the full alphabet, so empty buffers and buffers
      // shorter than a signature occur as well.
      Bytes buffer(below(alphabet == 256 ? 400 : 48));
      for (std::uint8_t& value : buffer) value = byte();
      if (alphabet == 256 && !buffer.empty()) {  // plant one, or it rarely occurs
        const Bytes& planted = chosen[below(chosen.size())];
        std::size_t at = below(buffer.size());
        // A signature planted near the end is cut off there, which also gives matches that begin
        // but can't complete.
        for (std::size_t i = 0; i < planted.size() && at + i < buffer.size(); ++i) buffer[at + i] = planted[i];
      }
      int found = -2;
      ASSERT_TRUE(SameAsSimple(buffer, list, &found)) << "round " << round << " buffer " << b;
      hits += found >= 0 ? 1 : 0;
      ++runs;
    }
  }
  // Both outcomes are well represented, or the comparison above says little.
  EXPECT_GT(hits, runs / 4);
  // There are 1500 * 4 = 6000 runs, so the hits must lie above 1500 and below 5400.
  EXPECT_LT(hits, runs - runs / 10);
}

TEST(SignatureSearch, AddingAfterPreparingNeverUsesTheOldIndex) {
  SignatureList list = Prepared({L"5A5A"});
  ASSERT_TRUE(signatures_prepared(list));
  const Bytes buffer = Text("xxABZZ");
  add_signature(list, L"Added", L"4142");  // occurs before the prepared one
  EXPECT_FALSE(signatures_prepared(list));
  // "4142" starts at 2 and "5A5A" at 4. An index from before the addition knows only the second
  // and would answer 0, so the result 1 shows that it was not used.
  EXPECT_EQ(find_signature(buffer.data(), buffer.size(), list), 1);
  prepare_signatures(list);
  EXPECT_TRUE(signatures_prepared(list));
  EXPECT_TRUE(SameAsSimple(buffer, list));
  EXPECT_EQ(find_signature(buffer.data(), buffer.size(), list), 1);
  add_signature(list, L"Empty", L"");  // not added, so the index still holds
  EXPECT_TRUE(signatures_prepared(list));
}

TEST(SignatureSearch, IndexOfLongSignaturesStaysSmall) {
  // 1,000 signatures of 64 random bytes: full rows for every state would take 64 MB.
  std::mt19937 random(7);
  SignatureList list;
  for (int i = 0; i < 1000; ++i) {
    std::wstring text;
    for (int k = 0; k < 64; ++k) {
      wchar_t pair[3];
      std::swprintf(pair, 3, L"%02X", static_cast<unsigned>(random() & 0xFF));
      text += pair;
    }
    add_signature(list, L"Family", text);
  }
  prepare_signatures(list);
  // The limit is 4 MiB for 64,000 signature bytes, or about 65 bytes for each.
  EXPECT_LT(signature_index_memory(list.index), 4u << 20);
  Bytes buffer(5000);
  for (std::uint8_t& b : buffer) b = static_cast<std::uint8_t>(random());
  // The reference points into the list's own storage, so nothing may be added to the list while it
  // is in use.
  const Bytes& last = list.items.back().bytes;
  // The last signature is placed at 4900 to 4963. The expected 999 therefore also shows that the
  // search still tells a thousand entries apart.
  std::copy(last.begin(), last.end(), buffer.end() - 100);
  int found = -2;
  EXPECT_TRUE(SameAsSimple(buffer, list, &found));
  EXPECT_EQ(found, 999);
}

}  // namespace
