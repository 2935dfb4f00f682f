/*
 * Opens the logs, escapes text and writes each event as one line straight to a descriptor.
 * `open_log` fills the `LogFile` that `write_log_line` uses; while its descriptor is negative,
 * nothing goes to the file.
 */
#include "service/service_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "service/detections.h"

bool open_log(const std::string& path, LogFile& log, std::string& error) {
  if (path == "-") {
    log.fd = STDOUT_FILENO;
    return true;
  }
  // O_APPEND puts each write at the file's current end; O_NOFOLLOW fails the open when the last
  // path component is a symbolic link.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = "cannot open the log " + path + ": " + std::strerror(errno);
    return false;
  }
  log.fd = fd;
  return true;
}

void close_log(LogFile& log) {
  // The standard streams stay open, since "-" made the descriptor stdout.
  if (log.fd > STDERR_FILENO) ::close(log.fd);
  log.fd = -1;
}

std::string log_safe(std::string_view text, std::size_t max_bytes, bool keep_spaces) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // A backslash is escaped too, as \x5c, so a literal \x0a in the text cannot pass for an
    // escaped newline.
    if ((byte > 0x20 || (keep_spaces && byte == 0x20)) && byte < 0x7F && byte != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += kDigits[byte >> 4];
      out += kDigits[byte & 15];
    }
    if (out.size() >= max_bytes) {
      out += "...";
      break;
    }
  }
  return out.empty() ? "-" : out;
}

void write_log_line(const LogFile& log, std::int64_t unix_seconds, const std::string& text) {
  const std::string line = utc_time_text(unix_seconds) + " " + text + "\n";
  // A failed log write has nowhere better to go; the answer to the request does not depend on it.
  if (log.fd >= 0) {
    ssize_t ignored = ::write(log.fd, line.data(), line.size());
    (void)ignored;
  }
  if (log.also_stderr && log.fd != STDERR_FILENO) {
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
  }
}
