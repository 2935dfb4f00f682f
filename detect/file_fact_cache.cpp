/*
 * Finds a file's facts by lower-case path, emptying them first when the file's stamp differs from
 * the one they were learned under.
 */
#include "detect/file_fact_cache.h"

#include "platform/text.h"

FileContentFacts* file_content_facts(FileFactCache* cache, FileStampReader read_stamp, const std::wstring& path) {
  if (cache == nullptr || read_stamp == nullptr || path.empty()) return nullptr;
  FileStamp stamp;
  if (!read_stamp(path, stamp)) return nullptr;
  FileContentFacts& facts = cache->files[to_lower(path)];
  if (!(facts.stamp == stamp)) {
    facts = FileContentFacts{};
    facts.stamp = stamp;
  }
  // Stays valid while other paths are added: unordered_map does not move its elements.
  return &facts;
}
