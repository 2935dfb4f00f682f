// Benchmark of the signature database and file checks, printed beside their references:
//   db_bench FILE MD5SUM_MS MD5SUM_DIGEST
// check_list lookups per second over a mix of names; file_md5_hex of FILE against md5sum's time on
// the same file (measured by the calling script); byte-signature search over 64 MiB of section-like
// data with the shipped signatures.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

  // 3. Signature search over section-like data with the shipped signature planted at the end.
  constexpr std::size_t kSize = 64u << 20;
  std::vector<std::uint8_t> data(kSize);
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i + 8 <= kSize; i += 8) {
    std::uint64_t word = Next(state);
    for (int k = 0; k < 8; ++k) data[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
  }
  const std::vector<std::uint8_t>& planted = lists.signatures.front().bytes;
  std::copy(planted.begin(), planted.end(), data.end() - static_cast<std::ptrdiff_t>(planted.size()) - 16);
  start = std::chrono::steady_clock::now();
  int found = find_signature(data.data(), data.size(), lists.signatures);
  double search_seconds = Seconds(start);
  std::printf("find_signature:    %10.1f MB/s over 64 MiB with %zu signatures (goal >= 200)  found %s\n",
              static_cast<double>(kSize) / 1e6 / search_seconds, lists.signatures.size(),
              found == 0 ? "the planted one" : "WRONG");
  close_signature_db(db);
  return narrow == reference_digest && found == 0 ? 0 : 1;
}
