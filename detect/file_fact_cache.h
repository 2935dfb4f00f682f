#pragma once
// What the chain learned about a file's content during one run — its MD5, its byte-signature hit,
// the trust of its signature — so that a file named by many entries (a library behind hundreds of
// class identifiers, a program started by several values and users) is read once per run. Facts
// are kept only while the file's size, times and attributes stay as they were when learned: a
// Delete that replaces or rewrites a file makes the next question read it again.
#include <cstdint>
#include <string>
#include <unordered_map>

struct FileStamp {
  std::uint64_t size = 0;
  std::uint64_t write_time = 0;
  std::uint64_t creation_time = 0;
  std::uint32_t attributes = 0;
  bool operator==(const FileStamp&) const = default;
};

struct FileContentFacts {
  FileStamp stamp;
  bool md5_known = false;
  std::wstring md5;
  bool scan_known = false;
  bool scan_hit = false;
  std::wstring scan_name;  // the signature's name on a hit
  bool trust_known = false;
  bool trusted = false;
  std::wstring signer;
};

struct FileFactCache {
  std::unordered_map<std::wstring, FileContentFacts> files;  // by lower-case path
};

// Reads a file's stamp; false when the file cannot be found.
using FileStampReader = bool (*)(const std::wstring& path, FileStamp& stamp);

// The facts learned about `path` while its stamp is unchanged (emptied when it changed); null when
// there is no cache or reader, or the stamp cannot be read (nothing is then kept).
FileContentFacts* file_content_facts(FileFactCache* cache, FileStampReader read_stamp, const std::wstring& path);
