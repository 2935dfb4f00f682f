// MD5 against the RFC 1321 test suite, and over files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/md5.h"

namespace {

// Hashes the text through successive updates of at most piece bytes. piece must not be zero, or
// the loop never advances. Empty text skips the loop, so its digest comes from the initial state
// and md5_final alone.
std::wstring DigestOf(const std::string& text, std::size_t piece) {
  Md5State state;
  for (std::size_t at = 0; at < text.size(); at += piece) {
    // The last piece may be shorter: 80 bytes in pieces of 63 go in as 63 and then 17, where the
    // first byte of the 17 completes a 64-byte block.
    std::size_t size = std::min(piece, text.size() - at);
    md5_update(state, reinterpret_cast<const std::uint8_t*>(text.data() + at), size);
  }
  std::uint8_t digest[16];
  md5_final(state, digest);
  return md5_hex(digest);
}

TEST(Md5, KnownVectors) {
  struct Case {
    std::string text;
    const wchar_t* digest;
  } const cases[] = {
      {"", L"D41D8CD98F00B204E9800998ECF8427E"},
      {"a", L"0CC175B9C0F1B6A831C399E269772661"},
      {"abc", L"900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", L"F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", L"C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", L"D174AB98D277D9F5A5611C2C9F419D9F"},
      {std::string("1234567890") + "1234567890123456789012345678901234567890123456789012345678901234567890",
       L"57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const Case& c : cases) {
    // Whole, and in pieces that straddle the 64-byte blocks.
    for (std::size_t piece : {std::size_t{1000}, std::size_t{1}, std::size_t{7}, std::size_t{63}}) {
      EXPECT_EQ(DigestOf(c.text, piece), c.digest) << c.text << " in pieces of " << piece;
    }
  }
}

TEST(Md5, Files) {
  std::string path = testing::TempDir() + "ox_md5_file.bin";
  // Widening char by char names the same file only while the temp path is plain ASCII.
  std::wstring wide(path.begin(), path.end());
  struct Case {
    std::string content;
    const wchar_t* digest;
  } const cases[] = {
      {"", L"D41D8CD98F00B204E9800998ECF8427E"},
      {"abc", L"900150983CD24FB0D6963F7D28E17F72"},
      // A million "a": several read chunks.
      {std::string(1000000, 'a'), L"7707D6AE4E027C70EEA2A935C2296F21"},
  };
  for (const Case& c : cases) {
    // Mode "wb" truncates, so each case replaces the content of the one before.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(c.content.data(), 1, c.content.size(), file);
    // Closing flushes the buffered bytes; the digest must be taken after it.
    std::fclose(file);
    EXPECT_EQ(file_md5_hex(wide), c.digest) << c.content.size();
  }
  // With the file gone, the same path now gives an empty string, unlike an empty file, which has a
  // digest.
  std::remove(path.c_str());
  EXPECT_EQ(file_md5_hex(wide), L"");  // cannot be opened
}

}  // namespace
