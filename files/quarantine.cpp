/*
 * Produces the quarantine's stored bytes, file names and log text. Scrambling works either on a
 * buffer at a known file offset or on a whole open file, and both take their key from
 * QuarantineKey. Copy names are built in two steps, a bare base name and then a numbered .vir
 * name. The log functions return text and write nothing themselves; removal blocks and move lists
 * share the same time formatting and result line.
 */
#include "files/quarantine.h"

#include <cwchar>

#include "db/signature_db.h"
#include "platform/text.h"
#include "report/report_format.h"

// Scrambling indexes the database's key up to kQuarantineKeySize, so the two lengths must agree.
static_assert(kQuarantineKeySize == kDbKeySize, "the quarantine shares the database's key");

namespace {

// 64-bit positions: a quarantined file may be larger than 2 GB.
int SeekTo(std::FILE* file, std::uint64_t offset) {
#ifdef _WIN32
  return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET);
#else
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET);
#endif
}

// Leaves the stream at its end, so a caller has to seek before it reads.
bool SizeOf(std::FILE* file, std::uint64_t& size) {
#ifdef _WIN32
  if (_fseeki64(file, 0, SEEK_END) != 0) return false;
  __int64 end = _ftelli64(file);
#else
  if (fseeko(file, 0, SEEK_END) != 0) return false;
  off_t end = ftello(file);
#endif
  if (end < 0) return false;
  size = static_cast<std::uint64_t>(end);
  return true;
}

std::wstring Format(const wchar_t* format, const LogTime& time, const std::wstring& tags) {
  wchar_t buffer[96] = {};
  std::swprintf(buffer, sizeof(buffer) / sizeof(buffer[0]), format, time.day, time.month, time.year, time.hour,
                time.minute, time.second);
  // The tags are joined outside the fixed buffer, so their length cannot overflow it.
  return tags + buffer;
}

const wchar_t* const kHyphenLine = L" --------------------------\n";

// Prefers the name really written, which may carry a number such as "a.exe(2).vir"; the unnumbered
// name is only a fallback for a file without a copy.
std::wstring BracketName(const FileRecord& record) {
  if (!record.quarantine_name.empty()) return record.quarantine_name;
  if (record.is_folder) return record.name;
  return QuarantineBaseName(record.name, record.path) + L".vir";
}

// One result line. The next start reads every line back as an earlier run's file, so neither the
// name nor the path may break the line.
std::wstring ResultLine(const wchar_t* prefix, const FileRecord& record) {
  return prefix + (L"[" + OneLineText(BracketName(record)) + L"] -> " + OneLineText(record.path) + L"\n");
}

}  // namespace

const std::uint8_t* QuarantineKey() { return signature_db_key(); }

void ScrambleBytes(std::uint8_t* data, std::size_t size, std::uint64_t offset) {
  // The offset selects the key byte to start with, so a caller can scramble a file block by block
  // and get the same bytes as in one pass.
  descramble(data, size, offset, QuarantineKey(), kQuarantineKeySize);
}

// The result agrees with ScrambleBytes only for the full key length, since a shorter key_size
// repeats sooner.
bool ScrambleOpenFile(std::FILE* file, std::size_t key_size) {
  if (file == nullptr) return false;
  // Zero would never wrap the index and a larger value would read past the key, so both fall back
  // to the full length.
  if (key_size == 0 || key_size > kQuarantineKeySize) key_size = kQuarantineKeySize;
  std::uint64_t size = 0;
  if (!SizeOf(file, size)) return false;
  if (size == 0) return true;
  const std::uint8_t* key = QuarantineKey();
  std::uint8_t block[4096];
  std::size_t index = 0;  // runs on across blocks
  std::uint64_t offset = 0;
  while (offset < size) {
    if (SeekTo(file, offset) != 0) return false;
    std::size_t read = std::fread(block, 1, sizeof(block), file);
    // A short read is normal at the end of the file; only ferror tells it from a failure.
    if (read < sizeof(block) && std::ferror(file)) return false;
    for (std::size_t i = 0; i < read; ++i) {
      block[i] ^= key[index];
      // 4096 is not a multiple of 22: the second block starts at key byte 4, so resetting the
      // index for each block would change the stored format.
      if (++index == key_size) index = 0;
    }
    // A stream in update mode must be repositioned between a read and a write.
    if (SeekTo(file, offset) != 0) return false;
    if (std::fwrite(block, 1, read, file) != read) return false;
    if (read < sizeof(block)) break;
    offset += sizeof(block);
  }
  // Buffered writes can still fail here, so the flush decides the result.
  return std::fflush(file) == 0;
}

std::wstring QuarantineBaseName(std::wstring_view name, std::wstring_view path) {
  // Not file_name_of: a colon cuts too, so a drive-relative "C:a.exe" or a stream name cannot lead
  // the copy out of the quarantine folder.
  auto last_component = [](std::wstring_view text) {
    std::size_t slash = text.find_last_of(L"\\/:");
    return slash == std::wstring_view::npos ? text : text.substr(slash + 1);
  };
  std::wstring_view base = last_component(name);
  // A name such as "C:\x\" or ".." leaves no usable component, so the path is tried next and
  // "file" is the last resort.
  if (base.empty() || base == L"." || base == L"..") base = last_component(path);
  if (base.empty() || base == L"." || base == L"..") return L"file";
  return std::wstring(base);
}

std::wstring VirFileName(std::wstring_view base, unsigned n) {
  std::wstring out(base);
  if (n > 0) out += L"(" + std::to_wstring(n) + L")";
  return out + L".vir";
}

std::wstring RemovalBlockHeader(const FileRecord& record, const LogTime& time) {
  std::wstring tags;
  for (std::size_t i = 0; i < record.reason_tags.size(); ++i) {
    if (i > 0) tags += L"|";
    tags += OneLineText(record.reason_tags[i]);
  }
  // The opening bracket is added here and the closing one stands in the format, so the tags land
  // between them; a record without tags gives "[]".
  return L"\n\n[" + Format(L"] Time : %02d/%02d/%02d %02d:%02d:%02d\n", time, tags) + kHyphenLine;
}

std::wstring RemovalResultLine(const FileRecord& record) {
  const wchar_t* prefix = L"";
  if (record.removal_result == RemovedAtReboot) {
    prefix = L"REBOOT ";
  } else if (record.removal_result != Removed) {
    prefix = L"ERROR ";
  }
  return ResultLine(prefix, record);
}

std::wstring MoveListHeader(const LogTime& time) {
  return L"\n\n" + Format(L" Time : %02d/%02d/%02d %02d:%02d:%02d\n", time, L"") + kHyphenLine;
}

std::wstring MoveListLine(const FileRecord& record, bool copied) {
  return ResultLine(copied ? L"" : L"ERROR ", record);
}
