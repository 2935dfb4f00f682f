// Fuzz target of the indexed signature search: a list and a buffer cut from the input, searched by
// the index and by the one-pass-per-signature search; any difference in the answer or the logged
// line aborts.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "db/byte_signature.h"
#include "platform/debug_log.h"

namespace {

// The log file's text after the time stamp, then the file is removed.
std::string TakeLine(const std::string& path) {
  std::string text;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char chunk[256];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) text.append(chunk, got);
    std::fclose(file);
  }
  std::remove(path.c_str());
  std::size_t tab = text.find('\t');
  return tab == std::string::npos ? text : text.substr(tab + 1);
}

}  // namespace

// Input: a count byte (1..16 signatures), then per signature a byte whose low bits give its length
// (1..8 bytes) and whose high bit drops the last digit of its text, then its bytes; the rest is the
// buffer. Few distinct byte values in the input give nested and tied matches.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t at = 0;
  std::size_t count = 1 + data[at++] % 16;
  SignatureList list;
  for (std::size_t k = 0; k < count && at < size; ++k) {
    std::uint8_t shape = data[at++];
    std::size_t length = 1 + shape % 8;
    if (size - at < length) break;
    std::wstring text;
    for (std::size_t i = 0; i < length; ++i) {
      wchar_t pair[3];
      std::swprintf(pair, 3, L"%02X", data[at + i]);
      text += pair;
    }
    if ((shape & 0x80) != 0) text.pop_back();
    add_signature(list, L"Family", text);
    at += length;
  }
  prepare_signatures(list);
  static const std::string path = "/tmp/ox_signature_search_fuzz." + std::to_string(getpid()) + ".log";
  DebugLog log;
  log.enabled = true;
  log.path = std::wstring(path.begin(), path.end());
  std::remove(path.c_str());
  int indexed = find_signature(data + at, size - at, list, &log);
  std::string indexed_line = TakeLine(path);
  int simple = find_signature_simple(data + at, size - at, list, &log);
  std::string simple_line = TakeLine(path);
  if (indexed != simple || indexed_line != simple_line) std::abort();
  return 0;
}
