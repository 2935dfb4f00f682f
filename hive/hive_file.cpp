// Loading, writing and closing hive files.
#include <algorithm>
#include <cstdio>
#include <new>

#include "hive/hive_internal.h"

using namespace hive_detail;

// The result of fclose is dropped here, so the fflush in WriteHive is where a late write error
// shows.
void HiveFileCloser::operator()(std::FILE* file) const {
  if (file) std::fclose(file);
}

namespace {

// The header stores the root as a cell offset, so kHivePageBase is added before it serves as a
// file position.
constexpr std::uint32_t kHeaderRootCell = 0x24;
constexpr std::uint32_t kHeaderMinorVersion = 0x18;
constexpr std::uint32_t kHeaderName = 0x30;
constexpr std::uint32_t kHeaderNameEnd = 0x70;
constexpr std::uint32_t kPageHeader = 0x20;
constexpr std::size_t kWriteChunk = 1 << 16;

std::string HeaderName(const Hive& hive) {
  std::string out;
  // The field holds at most 32 two-byte units, (0x70 - 0x30) / 2, and need not end in a zero.
  // ParseHive has already checked that the whole header page is present.
  for (std::uint32_t p = kHeaderName; p + 1 < kHeaderNameEnd; p += 2) {
    const std::uint16_t c = Le16(hive.buffer, p);
    if (c == 0) break;
    out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
  }
  return out;
}

// Records the valid pages; a page that is not "hbin", has no sane size or runs past the end of the
// file ends the walk, and what follows counts as garbage.
void WalkPages(Hive& hive) {
  std::uint32_t pos = kHivePageBase;
  while (std::uint64_t{pos} + kPageHeader <= hive.size) {
    if (Le32(hive.buffer, pos) != 0x6E696268u) {
      Say(hive, "Page at 0x%lx is not 'hbin', assuming file contains garbage at end", static_cast<unsigned long>(pos));
      break;
    }
    const std::uint32_t page_size = Le32(hive.buffer, pos + 8);
    // Zero would pass the multiple-of-0x1000 test below and leave pos where it is, so the loop
    // would not end.
    if (page_size == 0) break;
    // The sum is taken in 64 bits because the size comes from the file: 0x1000 + 0xFFFFF000 would
    // wrap to 0 in 32 bits and pass as inside the file.
    if (page_size % 0x1000 != 0 || std::uint64_t{pos} + page_size > hive.size) {
      Say(hive, "Page at 0x%lx has a bad size 0x%x, assuming file ends there", static_cast<unsigned long>(pos),
          page_size);
      break;
    }
    hive.page_starts.push_back(pos);
    ++hive.pages;
    pos += page_size;
  }
  hive.data_end = hive.page_starts.empty() ? kHivePageBase : pos;
}

void ReadRootKind(Hive& hive) {
  // This wraps when root_offset lies below the first page, including the 0 that ParseHive stores
  // for an overflow. The range test in the next condition comes first, so the wrapped value is not
  // looked up.
  const std::uint32_t root_cell = hive.root_offset - kHivePageBase;
  KeyRef root;
  if (hive.root_offset < kHivePageBase || !KeyAt(hive, root_cell, root)) {
    Say(hive, "load_hive: WARNING: ROOT key does not seem to be a key! (not type == nk)");
    return;
  }
  // kSigLf stays the answer when the root has no readable index, for example because it has no
  // subkeys.
  std::uint16_t kind = kSigLf;
  IndexRef index;
  if (IndexAt(hive, Le32(hive.buffer, root.pos + kNkSubkeyIndex), index)) {
    kind = index.kind;
    if (kind == kSigRi) {
      Say(hive, "load_hive: DEBUG: BIG ROOT!");
      IndexRef first;
      // An "ri" only points to other lists, so the kind is taken from its first leaf. An empty
      // "ri", an unreadable leaf or a nested "ri" falls back to kSigLf.
      kind = index.count > 0 && IndexAt(hive, IndexEntry(hive, index, 0), first) && first.kind != kSigRi
                 ? first.kind
                 : kSigLf;
    }
  }
  hive.index_type = kind;
  // The low byte is printed first because the signature is little-endian: 0x666C shows as "lf".
  Say(hive, "Subkey indexing type is: %04x <%c%c>", kind, static_cast<char>(kind & 0xFF), static_cast<char>(kind >> 8));
}

// The first path found wins, and its index plus one becomes the type, so "\\Policy" gives 3. With
// no match the type stays 0. The lookup starts at the root, so root_offset must be set before.
void SetType(Hive& hive) {
  const char* paths[] = {"\\SAM", "\\ControlSet", "\\Policy", "\\Microsoft"};
  for (std::uint32_t i = 0; i < 4; ++i) {
    if (trav_path(hive, 0, paths[i], false)) {
      hive.type = i + 1;
      return;
    }
  }
}

bool IsHiveSignature(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 4 && bytes[0] == 'r' && bytes[1] == 'e' && bytes[2] == 'g' && bytes[3] == 'f';
}

// Stores why a load failed when the caller asked; returns no hive for the caller to pass on.
std::unique_ptr<Hive> Refuse(HiveFailure* reason, HiveFailure why) {
  if (reason) *reason = why;
  return nullptr;
}

// Everything of load_hive after the bytes are in memory.
bool ParseHive(Hive& hive, HiveMessages* failure) {
  if (!IsHiveSignature(hive.buffer) || hive.buffer.size() < kHivePageBase) {
    if (failure) SayTo(*failure, "openHive(%s): File does not seem to be a registry hive!", hive.file_name.c_str());
    return false;
  }
  // The cast loses nothing, since both loaders refuse more than kHiveMaxFileSize bytes first.
  hive.size = static_cast<std::uint32_t>(hive.buffer.size());
  hive.minor_version = Le32(hive.buffer, kHeaderMinorVersion);
  // A root cell of 0x20 gives 0x1020. The 64-bit sum lets an overflowing value be seen and turned
  // into 0, which ReadRootKind rejects.
  const std::uint64_t root = std::uint64_t{kHivePageBase} + Le32(hive.buffer, kHeaderRootCell);
  hive.root_offset = root > 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(root);
  WalkPages(hive);
  Say(hive, "Hive <%s> name (from header): <%s>", hive.file_name.c_str(), HeaderName(hive).c_str());
  Say(hive, "ROOT KEY at offset: 0x%06x * ", hive.root_offset);
  ReadRootKind(hive);
  for (std::uint32_t page : hive.page_starts) {
    // seglen stands first so that it runs for every page and adds to the statistics even after the
    // flag is set. Only the first corrupt page is reported.
    if (!seglen(hive, page, true) && !(hive.state & kHiveNoAlloc)) {
      hive.state |= kHiveNoAlloc;
      Say(hive, "load_hive: cell chain of page at 0x%x is corrupt: hive %s is in no allocation safe mode", page,
          hive.file_name.c_str());
    }
  }
  Say(hive, "File size %d [%x] bytes, containing %d pages (+ 1 headerpage)", static_cast<int>(hive.size), hive.size,
      static_cast<int>(hive.pages));
  Say(hive, "Used for data: %d/%d blocks/bytes, unused: %d/%d blocks/bytes.", static_cast<int>(hive.used_cells),
      static_cast<int>(hive.used_bytes), static_cast<int>(hive.free_cells), static_cast<int>(hive.free_bytes));
  SetType(hive);
  return true;
}

}  // namespace

std::unique_ptr<Hive> load_hive_bytes(const std::string& file_name, std::vector<std::uint8_t> bytes,
                                      HiveMessages* failure, HiveFailure* reason) {
  if (reason) *reason = HiveFailure::kNone;
  auto hive = std::make_unique<Hive>();
  hive->file_name = file_name;
  if (bytes.size() > kHiveMaxFileSize) {
    if (failure) SayTo(*failure, "openHive(%s): File is too large to be a registry hive", file_name.c_str());
    return Refuse(reason, HiveFailure::kTooLarge);
  }
  hive->owned = std::move(bytes);
  // The span points into the vector's storage, so it is set after the move, and `owned` must not
  // be resized while the hive is in use.
  hive->buffer = hive->owned;
  if (!ParseHive(*hive, failure)) return Refuse(reason, HiveFailure::kNotHive);
  return hive;
}

std::unique_ptr<Hive> load_hive(const std::string& file_name, HiveMessages* failure, HiveFailure* reason) {
  if (reason) *reason = HiveFailure::kNone;
  HiveMessages ignored;
  HiveMessages& out = failure ? *failure : ignored;
  auto hive = std::make_unique<Hive>();
  hive->file_name = file_name;
  bool read_only = false;
  hive->descriptor.reset(open_hive_file(file_name, read_only));
  // Without that open (another program writes the file) the bytes are read once instead of mapped:
  // a view would follow the other program's writes.
  const bool mappable = static_cast<bool>(hive->descriptor);
  if (!hive->descriptor) {
    // From here the flag describes the fopen attempts alone: cleared for "r+b", set when only "rb"
    // is left.
    read_only = false;
    hive->descriptor.reset(std::fopen(file_name.c_str(), "r+b"));
  }
  if (!hive->descriptor) {
    read_only = true;
    hive->descriptor.reset(std::fopen(file_name.c_str(), "rb"));
  }
  if (read_only) hive->state |= kHiveReadOnly;
  if (!hive->descriptor) {
    SayTo(out, "openHive(%s): cannot open file", file_name.c_str());
    return Refuse(reason, HiveFailure::kOpenFile);
  }
  hive->state |= kHiveFileOpen;
  std::FILE* file = hive->descriptor.get();
  // It stays -1 when the seek fails, and ftell also gives a negative value on failure, so one test
  // below covers both.
  long end = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) end = std::ftell(file);
  if (end < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
    SayTo(out, "openHive(%s): cannot get the file size", file_name.c_str());
    return Refuse(reason, HiveFailure::kFileSize);
  }
  const auto size = static_cast<unsigned long>(end);
  if (size > kHiveMaxFileSize) {
    SayTo(out, "openHive(%s): File is too large to be a registry hive", file_name.c_str());
    return Refuse(reason, HiveFailure::kTooLarge);
  }
  // The signature first: a large file that is not a hive is never read whole.
  std::vector<std::uint8_t> signature(4);
  // The closing seek matters because the full read further down starts at the current position,
  // which is 4 after the signature.
  if (size < 4 || std::fread(signature.data(), 1, 4, file) != 4 || !IsHiveSignature(signature) ||
      std::fseek(file, 0, SEEK_SET) != 0) {
    SayTo(out, "openHive(%s): File does not seem to be a registry hive!", file_name.c_str());
    return Refuse(reason, HiveFailure::kNotHive);
  }
  if (mappable) hive->mapping = map_hive_file(file, size);
  if (hive->mapping) {
    hive->buffer = {hive->mapping.get(), size};
  } else {
    try {
      hive->owned.resize(size);
    } catch (const std::bad_alloc&) {
      SayTo(out, "Not enough memory!");
      return Refuse(reason, HiveFailure::kNoMemory);
    }
    const std::size_t got = std::fread(hive->owned.data(), 1, size, file);
    // The file may have become shorter since its size was taken.
    if (got != size) {
      SayTo(out, "Could not read file, got %d bytes while expecting %d", static_cast<int>(got), static_cast<int>(size));
      return Refuse(reason, HiveFailure::kShortRead);
    }
    hive->buffer = hive->owned;
  }
  if (!ParseHive(*hive, &out)) return Refuse(reason, HiveFailure::kNotHive);
  return hive;
}

// An unchanged hive returns 0 before any other test, even when it is read-only. kHiveChanged is
// cleared only after a complete write and flush, so a failed call can be repeated.
int WriteHive(Hive& hive) {
  if (!(hive.state & kHiveChanged)) return 0;
  if (hive.state & kHiveReadOnly) {
    // Reporting success here would tell the caller that a removal was kept when it was not.
    Say(hive, "WriteHive: %s was opened read-only, changes not written", hive.file_name.c_str());
    return 1;
  }
  // In no-allocation mode the chains were already corrupt at load and would fail this check, so it
  // is skipped and changes made in place can still be saved.
  if (!(hive.state & kHiveNoAlloc) && !check_cell_chains(hive)) {
    Say(hive, "WriteHive: cell chains of %s are corrupt, not written", hive.file_name.c_str());
    return 1;
  }
  if (!hive.descriptor) {
    // This serves hives from load_hive_bytes, which hold no file. "r+b" needs an existing file and
    // does not truncate it.
    hive.descriptor.reset(std::fopen(hive.file_name.c_str(), "r+b"));
    if (!hive.descriptor) {
      Say(hive, "WriteHive: cannot open %s for writing", hive.file_name.c_str());
      return 1;
    }
    hive.state |= kHiveFileOpen;
  }
  std::FILE* file = hive.descriptor.get();
  // Written through a copy: the buffer may be a view of this very file, and a write of a file from
  // a view of itself is not something to depend on.
  std::vector<std::uint8_t> chunk(std::min<std::size_t>(hive.buffer.size(), kWriteChunk));
  bool written = std::fseek(file, 0, SEEK_SET) == 0;
  // The whole buffer goes out, including garbage after the last page, so the file keeps its
  // length. 150000 bytes are written as 65536, 65536 and 18928.
  for (std::size_t at = 0; written && at < hive.buffer.size(); at += chunk.size()) {
    const std::size_t n = std::min(chunk.size(), hive.buffer.size() - at);
    std::copy_n(hive.buffer.begin() + at, n, chunk.begin());
    written = std::fwrite(chunk.data(), 1, n, file) == n;
  }
  // fwrite may only have filled the stream's buffer, so success is known only after the flush.
  if (!written || std::fflush(file) != 0) {
    Say(hive, "WriteHive: short write to %s", hive.file_name.c_str());
    return 1;
  }
  hive.state &= ~kHiveChanged;
  return 0;
}

// Changes not yet written are lost, and the caller's pointer becomes null. Members are destroyed
// in reverse order, so the mapping goes before the file is closed.
void CloseHive(std::unique_ptr<Hive>& hive) { hive.reset(); }
