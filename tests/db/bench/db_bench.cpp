// Benchmark of the signature database and file checks, printed beside their references:
//   db_bench FILE MD5SUM_MS MD5SUM_DIGEST
// check_list lookups per second over a mix of names; file_md5_hex of FILE against md5sum's time on
// the same file (measured by the calling script); byte-signature search over 64 MiB of random data
// with the shipped signatures, and with 1,000 generated signatures over 64 MiB of section-like data,
// through the index beside the one-pass-per-signature search on a part of the same data.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/byte_signature.h"
#include "db/signature_lookups.h"
#include "platform/md5.h"
#include "tests/db/test_db.h"

extern const unsigned char kShippedSignatureDb[];
extern const unsigned kShippedSignatureDb_size;

namespace {

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Probe {
  ListKind kind;
  const wchar_t* name;
  const wchar_t* path;
};

// What the scanners meet on a typical machine: mostly clean Windows and program files.
const Probe kMix[] = {
    {ListKind::FilesWhite, L"ctfmon.exe", L"C:\\Windows\\System32\\ctfmon.exe"},
    {ListKind::FilesBlack, L"svchost.exe", L"C:\\Windows\\System32\\svchost.exe"},
    {ListKind::FilesBlack, L"CltMngSvc.exe", L"C:\\Program Files\\SearchProtect\\bin\\CltMngSvc.exe"},
    {ListKind::FilesBlack, L"chrome.exe", L"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe"},
    {ListKind::ModulesWhite, L"kernel32.dll", L"C:\\Windows\\System32\\kernel32.dll"},
    {ListKind::ModulesWhite, L"d3d9.dll", L"C:\\Windows\\System32\\d3d9.dll"},
    {ListKind::FoldersBlack, L"x.exe", L"C:\\Program Files\\Conduit\\x.exe"},
    {ListKind::FoldersWhite, L"notepad.exe", L"C:\\Windows\\System32\\notepad.exe"},
    {ListKind::RegValuesWhite, L"IgfxTray", L""},
    {ListKind::RegValuesBlack, L"Adobe Reader Speed Launcher", L""},
    {ListKind::ServicesBlack, L"wuauserv", L""},
    {ListKind::ParticularFiles, L"12345678.exe", L"C:\\Users\\u\\AppData\\Roaming\\12345678.exe"},
    {ListKind::ParticularFiles, L"setup.exe", L"C:\\Users\\u\\Downloads\\setup.exe"},
};

std::uint64_t Next(std::uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

// Bytes that fill compiled code and data: opcodes (mov, push, call, jcc, ret, int3, nop), ModRM and
// prefix bytes, zero and all-ones immediates. Half of the section-like bytes (and of the generated
// signatures) come from here, so a first-byte test passes nearly everywhere and the starts of
// signatures recur in the data far more often than in random bytes.
const std::uint8_t kCommonBytes[] = {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x8B, 0x8B, 0x89, 0x48, 0x83,
                                     0xE8, 0x0F, 0x85, 0x84, 0x74, 0x75, 0xC3, 0xCC, 0x90, 0x55, 0x53,
                                     0x56, 0x57, 0x5D, 0x5E, 0x5F, 0x45, 0x4C, 0x24, 0x44, 0x8D, 0x01,
                                     0x10, 0x08, 0xEC, 0xE5, 0x50, 0x6A, 0x68, 0xC7, 0x33, 0xC0, 0x04};

std::uint8_t SectionByte(std::uint64_t& state) {
  std::uint64_t word = Next(state);
  if ((word & 1) != 0) return static_cast<std::uint8_t>(word >> 8);
  return kCommonBytes[(word >> 8) % sizeof(kCommonBytes)];
}

// 1,000 signatures of 8 to 64 bytes drawn like the data, from a fixed seed.
SignatureList GeneratedSignatures() {
  SignatureList list;
  std::uint64_t state = 0xD1B54A32D192ED03ull;
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = 0; i < 1000; ++i) {
    std::size_t length = 8 + Next(state) % 57;
    std::wstring text;
    for (std::size_t k = 0; k < length; ++k) {
      std::uint8_t byte = SectionByte(state);
      text += kDigits[byte >> 4];
      text += kDigits[byte & 15];
    }
    add_signature(list, L"Generated" + std::to_wstring(i), text);
  }
  return list;
}

void Plant(std::vector<std::uint8_t>& data, const ByteSignature& signature) {
  std::copy(signature.bytes.begin(), signature.bytes.end(),
            data.end() - static_cast<std::ptrdiff_t>(signature.bytes.size()) - 16);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: db_bench FILE MD5SUM_MS MD5SUM_DIGEST\n");
    return 2;
  }
  SignatureDb db;
  if (!open_signature_db_image(db, kShippedSignatureDb, kShippedSignatureDb_size, signature_db_key())) {
    std::fprintf(stderr, "db_bench: the shipped database does not open\n");
    return 1;
  }
  PatternLists lists;
  lists.macros = ExampleMacros();
  load_particular_files(db, lists);
  load_signatures(db, lists);

  // 1. Lookups.
  constexpr int kRounds = 3000;
  int hits = 0;
  auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < kRounds; ++round) {
    for (const Probe& probe : kMix) {
      std::wstring owner;
      if (check_list(db, lists, probe.kind, probe.name, probe.path, owner)) ++hits;
    }
  }
  double lookup_seconds = Seconds(start);
  double lookups = static_cast<double>(kRounds) * (sizeof(kMix) / sizeof(kMix[0]));
  std::printf("check_list:        %10.0f lookups/s  (%d hits in %.0f lookups of %zu kinds of names)\n",
              lookups / lookup_seconds, hits, lookups, sizeof(kMix) / sizeof(kMix[0]));

  // 2. MD5 beside md5sum (its time measured by the script on the warm file).
  std::string path = argv[1];
  double md5sum_ms = std::atof(argv[2]);
  std::string reference_digest = argv[3];
  start = std::chrono::steady_clock::now();
  std::wstring digest = file_md5_hex(std::wstring(path.begin(), path.end()));
  double md5_seconds = Seconds(start);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  std::fseek(file, 0, SEEK_END);
  double mib = static_cast<double>(std::ftell(file)) / (1 << 20);
  std::fclose(file);
  std::string narrow(digest.begin(), digest.end());
  for (char& c : reference_digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  double ours = mib / md5_seconds;
  double theirs = mib / (md5sum_ms / 1000.0);
  std::printf("file_md5_hex:      %10.1f MiB/s  md5sum: %.1f MiB/s  ratio %.2f (goal >= 0.80)  digests %s\n",
              ours, theirs, ours / theirs, narrow == reference_digest ? "equal" : "DIFFER");

  // 3. Signature search over random data with the first shipped signature planted at the end. The
  // shipped rows may all be switched off; then nothing is planted and nothing may be found.
  constexpr std::size_t kSize = 64u << 20;
  std::vector<std::uint8_t> data(kSize);
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i + 8 <= kSize; i += 8) {
    std::uint64_t word = Next(state);
    for (int k = 0; k < 8; ++k) data[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
  }
  const bool shipped_empty = lists.signatures.items.empty();
  if (!shipped_empty) Plant(data, lists.signatures.items.front());
  start = std::chrono::steady_clock::now();
  int found = find_signature(data.data(), data.size(), lists.signatures);
  double search_seconds = Seconds(start);
  const bool shipped_ok = found == (shipped_empty ? -1 : 0);
  if (shipped_empty) {
    std::printf("find_signature:    no shipped signature is enabled; 64 MiB searched in %.3f ms  found %s\n",
                search_seconds * 1000.0, shipped_ok ? "nothing" : "WRONG");
  } else {
    std::printf("find_signature:    %10.1f MB/s over 64 MiB with %zu signatures (goal >= 200)  found %s\n",
                static_cast<double>(kSize) / 1e6 / search_seconds, lists.signatures.items.size(),
                shipped_ok ? "the planted one" : "WRONG");
  }

  // 4. 1,000 generated signatures over section-like data, one planted near the end. The simple
  // search manages well under 1 MB/s at this count, so it gets a part of the data, with the same
  // signature planted near that part's end, which the index searches as well.
  SignatureList generated = GeneratedSignatures();
  start = std::chrono::steady_clock::now();
  prepare_signatures(generated);
  double prepare_ms = Seconds(start) * 1000.0;
  for (std::size_t i = 0; i < kSize; ++i) data[i] = SectionByte(state);
  constexpr std::size_t kPlanted = 777;
  constexpr std::size_t kSimpleSize = 2u << 20;
  std::vector<std::uint8_t> part(data.begin(), data.begin() + kSimpleSize);
  Plant(data, generated.items[kPlanted]);
  Plant(part, generated.items[kPlanted]);

  start = std::chrono::steady_clock::now();
  int indexed = find_signature(data.data(), data.size(), generated);
  double indexed_rate = static_cast<double>(kSize) / 1e6 / Seconds(start);
  start = std::chrono::steady_clock::now();
  int simple = find_signature_simple(part.data(), part.size(), generated);
  double simple_rate = static_cast<double>(kSimpleSize) / 1e6 / Seconds(start);
  start = std::chrono::steady_clock::now();
  int indexed_part = find_signature(part.data(), part.size(), generated);
  double indexed_part_rate = static_cast<double>(kSimpleSize) / 1e6 / Seconds(start);
  bool generated_ok = indexed == static_cast<int>(kPlanted) && simple == static_cast<int>(kPlanted) &&
                      indexed_part == simple;
  std::printf("1,000 signatures of 8-64 bytes: index of %.2f MB built in %.1f ms\n",
              static_cast<double>(signature_index_memory(generated.index)) / 1e6, prepare_ms);
  std::printf("  indexed search:  %10.1f MB/s over 64 MiB (goal >= 500 MB/s at 1,000 signatures: %s)  found %s\n",
              indexed_rate, indexed_rate >= 500.0 ? "met" : "MISSED",
              indexed == static_cast<int>(kPlanted) ? "the planted one" : "WRONG");
  std::printf("  simple search:   %10.1f MB/s over the first 2 MiB (indexed there: %.1f MB/s)  same result: %s\n",
              simple_rate, indexed_part_rate, generated_ok ? "yes" : "NO");
  close_signature_db(db);
  return narrow == reference_digest && shipped_ok && generated_ok ? 0 : 1;
}
