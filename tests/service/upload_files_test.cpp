// The uploads on disk: generated names only, folders made on the way, and no file replaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "service/upload_files.h"
#include "tests/service/temp_folder.h"

namespace fs = std::filesystem;

namespace {

TEST(UploadFiles, GeneratedNamesOnly) {
  std::uint8_t random[16];
  for (int i = 0; i < 16; ++i) random[i] = static_cast<std::uint8_t>(i * 17);
  const std::string name = upload_file_name(random);
  EXPECT_EQ(name, "upload-00112233445566778899aabbccddeeff.bin");
  EXPECT_TRUE(is_upload_file_name(name));
  for (const char* other : {"", "upload-.bin", "upload-00112233445566778899aabbccddeeff.bin/",
                            "upload-00112233445566778899AABBCCDDEEFF.bin", "upload-0011223344556677889/aabbccddeeff.bin",
                            "../upload-00112233445566778899aabbccddeeff.bi", "debug.log"}) {
    EXPECT_FALSE(is_upload_file_name(other)) << other;
  }
}

TEST(UploadFiles, WrittenWholeUnderFreshNames) {
  TempFolder folder;
  std::string error;
  const std::string uploads = (folder.path / "a" / "b" / "uploads").string();
  ASSERT_TRUE(make_folder(uploads, error)) << error;
  ASSERT_TRUE(make_folder(uploads, error)) << "an existing folder is fine";
  EXPECT_EQ(fs::status(uploads).permissions() & fs::perms::all, fs::perms::owner_all);
  const std::string file_path = (folder.path / "file").string();
  std::ofstream(file_path) << "x";
  EXPECT_FALSE(make_folder(file_path, error));

  const std::string data("bytes\0\xff", 7);
  std::string first, second;
  ASSERT_TRUE(write_upload_file(uploads, data, first, error)) << error;
  ASSERT_TRUE(write_upload_file(uploads, data, second, error)) << error;
  EXPECT_NE(first, second);
  EXPECT_TRUE(is_upload_file_name(first));
  ASSERT_TRUE(publish_upload_file(uploads, first, error)) << error;
  std::ifstream in(fs::path(uploads) / first, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), data);
  remove_upload_file(uploads, second);
  EXPECT_FALSE(fs::exists(fs::path(uploads) / partial_upload_name(second)));
  // Only a generated name is ever removed.
  remove_upload_file(uploads, "../file");
  EXPECT_TRUE(fs::exists(file_path));
  std::string unchanged = "unchanged";
  EXPECT_FALSE(write_upload_file((folder.path / "missing").string(), data, unchanged, error));
  EXPECT_EQ(unchanged, "unchanged");
}

TEST(UploadFiles, VisibleOnlyOncePublishedAndStraysTidiedAtStart) {
  TempFolder folder;
  std::string error;
  const fs::path uploads = folder.path / "uploads";
  ASSERT_TRUE(make_folder(uploads.string(), error)) << error;
  std::string name;
  ASSERT_TRUE(write_upload_file(uploads.string(), "whole", name, error)) << error;
  // Until its record is stored the file is not under its name.
  EXPECT_FALSE(fs::exists(uploads / name));
  EXPECT_TRUE(fs::exists(uploads / partial_upload_name(name)));
  ASSERT_TRUE(publish_upload_file(uploads.string(), name, error)) << error;
  EXPECT_TRUE(fs::exists(uploads / name));
  EXPECT_FALSE(fs::exists(uploads / partial_upload_name(name)));

  // What a stop in the middle leaves: a partial file whose record was stored, one whose was not,
  // and files of other names, which are not the service's to remove.
  std::string recorded, unrecorded;
  ASSERT_TRUE(write_upload_file(uploads.string(), "recorded", recorded, error));
  ASSERT_TRUE(write_upload_file(uploads.string(), "half", unrecorded, error));
  std::ofstream(uploads / "notes.part") << "x";
  std::ofstream(uploads / "upload-zz.bin.part") << "x";
  UploadTidying done;
  ASSERT_TRUE(tidy_upload_folder(uploads.string(), [&](const std::string& n) { return n == recorded; }, done, error))
      << error;
  EXPECT_EQ(done.published, 1u);
  EXPECT_EQ(done.removed, 1u);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(uploads)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = {name, recorded, "notes.part", "upload-zz.bin.part"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  EXPECT_FALSE(tidy_upload_folder((folder.path / "missing").string(), [](const std::string&) { return false; }, done,
                                  error));
}

// In a folder several instances share, a partial file may be another instance's upload in flight:
// one younger than the bound is left, whether its record is stored yet or not; an older one is a
// stop's and tidied.
TEST(UploadFiles, ASharedFolderKeepsAnotherInstancesUploadInFlight) {
  TempFolder folder;
  std::string error;
  const fs::path uploads = folder.path / "uploads";
  ASSERT_TRUE(make_folder(uploads.string(), error)) << error;
  std::string writing, committed, stale;
  ASSERT_TRUE(write_upload_file(uploads.string(), "being written", writing, error));
  ASSERT_TRUE(write_upload_file(uploads.string(), "record stored, not yet published", committed, error));
  ASSERT_TRUE(write_upload_file(uploads.string(), "left by a stop", stale, error));
  const auto old = fs::last_write_time(uploads / partial_upload_name(stale)) - std::chrono::hours(2);
  fs::last_write_time(uploads / partial_upload_name(stale), old);
  UploadTidying done;
  ASSERT_TRUE(tidy_upload_folder(
      uploads.string(), [&](const std::string& n) { return n == committed; }, done, error, kSharedUploadSeconds))
      << error;
  EXPECT_EQ(done.left, 2u);
  EXPECT_EQ(done.removed, 1u);
  EXPECT_EQ(done.published, 0u);
  EXPECT_TRUE(fs::exists(uploads / partial_upload_name(writing)));
  EXPECT_TRUE(fs::exists(uploads / partial_upload_name(committed)));  // its own instance publishes it
  EXPECT_FALSE(fs::exists(uploads / partial_upload_name(stale)));
}

}  // namespace
