#pragma once
// The service's two logs, one line per event: the access log (every answer: time, address,
// method, path, status, bytes in and out, milliseconds) and the error log (what failed and why).
// Neither ever holds a report's or an upload's contents, a query string (the page's key may be in
// it) or a header. Lines are written whole with one append, so threads and a rotating tool that
// copies the file never see half a line.
#include <cstdint>
#include <string>
#include <string_view>

struct LogFile {
  int fd = -1;
  bool also_stderr = false;  // the error log: every line on stderr too
};

// Opens `path` for appending, creating it (readable by the service's user only); "-" is stdout.
// False with a reason.
bool open_log(const std::string& path, LogFile& log, std::string& error);
void close_log(LogFile& log);

// `text` with every byte outside printable ASCII (and the space, unless `keep_spaces`) as "\xHH"
// and cut to `max_bytes`, so that what a sender chose (a path, an address) can neither forge a
// line or a field nor fill the disk.
std::string log_safe(std::string_view text, std::size_t max_bytes = 256, bool keep_spaces = false);

// Writes "TIME TEXT\n" ("2026-12-17T22:45:50Z ..."); `text` is written as given, callers pass
// anything a sender chose through log_safe.
void write_log_line(const LogFile& log, std::int64_t unix_seconds, const std::string& text);
