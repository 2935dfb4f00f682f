/*
 * Turns the argument list into a `ServiceOptions` and derives the largest request bodies from its
 * limits. Arguments are taken in pairs, a name and its value, and numbers go through one strict
 * parser with a range per option. Results collect in a local copy that replaces the caller's
 * options only after the whole list has passed.
 */
#include "service/service_options.h"
#include "service/storage.h"

#include <charconv>
#include <limits>

namespace {

// The seven names with their "=" and "&" (48 bytes), with room to spare.
constexpr std::size_t kFormNamesBytes = 256;
// Needs a 64-bit `std::size_t`. With every field limit at this maximum, `feedback_body_limit`
// comes to 7 * 7 * 2^32 plus the names, which still fits.
constexpr std::size_t kMaxLimit = std::size_t{1} << 32;  // 4 GiB: past any body we mean to hold

// Accepts plain decimal digits only: `from_chars` skips no spaces and takes no sign for an
// unsigned type, and the end check refuses "60x". A number too large for the type fails through
// `ec`. `value` is left alone on failure.
bool parse_number(const std::string& text, std::size_t min, std::size_t max, std::size_t& value) {
  std::size_t number = 0;
  const char* end = text.data() + text.size();
  auto result = std::from_chars(text.data(), end, number);
  if (text.empty() || result.ec != std::errc() || result.ptr != end || number < min || number > max) return false;
  value = number;
  return true;
}

// Splits at the last colon, so an IPv6 address keeps its own: "::1:8080" gives host "::1" and port
// 8080. An empty host is refused, port 0 is accepted.
bool parse_listen(const std::string& text, std::string& host, int& port) {
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::size_t number = 0;
  if (!parse_number(text.substr(colon + 1), 0, 65535, number)) return false;
  host = text.substr(0, colon);
  port = static_cast<int>(number);
  return true;
}

}  // namespace

// With the default limits: 7 * (8388608 + 4 * 256 + 2 * 65536) + 256 = 59645184 bytes.
std::size_t feedback_body_limit(const ServiceLimits& limits) {
  return kMaxEncodedBytesPerByte * (limits.max_text_bytes + 4 * limits.max_field_bytes + 2 * limits.max_long_field_bytes) + kFormNamesBytes;
}

// With the default limits: 33554432 + 2 * 65536 + 4096 = 33689600 bytes.
std::size_t upload_body_limit(const ServiceLimits& limits) {
  return limits.max_upload_bytes + 2 * limits.max_long_field_bytes + 4096;
}

const char* service_usage() {
  return "usage: ostrivex-service [--listen ADDR:PORT] [--data DIR] [--version TEXT | --version-file FILE]\n"
         "                        [--admin-key-file FILE] [--max-field-bytes N] [--max-long-field-bytes N]\n"
         "                        [--max-text-bytes N] [--max-upload-bytes N] [--requests-per-minute N]\n"
         "                        [--header-seconds N] [--connections-per-address N] [--workers N]\n"
         "                        [--shutdown-seconds N] [--access-log FILE] [--error-log FILE]\n"
         "                        [--max-uploads-total-bytes N] [--max-store-bytes N]\n"
         "                        [--version-checks-per-minute N] [--trusted-proxy ADDRESS]\n"
         "                        [--database postgresql://...]\n"
         "       ostrivex-service [--data DIR] [--database postgresql://...] --list feedback|uploads\n";
}

// A repeated option overwrites the earlier value, so the last one counts. On failure `options` is
// untouched and `error` describes the first problem met.
bool parse_service_options(const std::vector<std::string>& arguments, ServiceOptions& options, std::string& error) {
  ServiceOptions out;
  // `out.version` starts with a non-empty default, so its content cannot tell whether --version
  // was given.
  bool version_given = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    // This runs before the name is looked up, so an unknown option in last place is reported as
    // needing a value.
    if (i + 1 >= arguments.size()) {
      error = name.rfind("--", 0) == 0 ? name + " needs a value" : "unexpected argument " + name;
      return false;
    }
    const std::string& value = arguments[++i];
    std::size_t number = 0;
    if (name == "--listen") {
      if (!parse_listen(value, out.listen_host, out.listen_port)) {
        error = "--listen takes ADDR:PORT, not " + value;
        return false;
      }
    } else if (name == "--data") {
      if (value.empty()) {
        error = "--data needs a folder";
        return false;
      }
      out.data_dir = value;
    } else if (name == "--database") {
      // The message leaves out the rejected value, unlike the one for --listen; a database URL can
      // carry a password.
      if (!is_postgresql_url(value)) {
        error = "--database takes a postgresql:// URL (without it the store is SQLite in the data folder)";
        return false;
      }
      out.database = value;
    } else if (name == "--version") {
      out.version = value;
      version_given = true;
    } else if (name == "--version-file") {
      out.version_file = value;
    } else if (name == "--admin-key-file") {
      out.admin_key_file = value;
    } else if (name == "--max-field-bytes" || name == "--max-long-field-bytes" || name == "--max-text-bytes" ||
               name == "--max-upload-bytes") {
      if (!parse_number(value, 1, kMaxLimit, number)) {
        error = name + " takes a number of bytes from 1 to 4294967296, not " + value;
        return false;
      }
      (name == "--max-field-bytes"        ? out.limits.max_field_bytes
       : name == "--max-long-field-bytes" ? out.limits.max_long_field_bytes
       : name == "--max-text-bytes"       ? out.limits.max_text_bytes
                                          : out.limits.max_upload_bytes) = number;
    } else if (name == "--requests-per-minute" || name == "--version-checks-per-minute") {
      // The upper bound is what makes the cast to 32 bits below lossless.
      if (!parse_number(value, 1, std::numeric_limits<std::uint32_t>::max(), number)) {
        error = name + " takes a number from 1, not " + value;
        return false;
      }
      (name == "--requests-per-minute" ? out.limits.requests_per_minute : out.limits.version_checks_per_minute) =
          static_cast<std::uint32_t>(number);
    } else if (name == "--trusted-proxy") {
      // A filter on characters, not a parse of the address: it admits the digits, dots and colons
      // of IPv4 and IPv6 and turns away a host name such as "proxy".
      if (value.empty() || value.find_first_not_of("0123456789abcdefABCDEF.:") != std::string::npos) {
        error = "--trusted-proxy takes the proxy's IP address, not " + value;
        return false;
      }
      out.trusted_proxy = value;
    } else if (name == "--header-seconds" || name == "--connections-per-address" || name == "--workers" ||
               name == "--shutdown-seconds") {
      // Zero is refused here, so the `workers` default of 0 is reached only by leaving --workers
      // out.
      if (!parse_number(value, 1, 3600, number)) {
        error = name + " takes a number from 1 to 3600, not " + value;
        return false;
      }
      (name == "--header-seconds"            ? out.limits.header_seconds
       : name == "--connections-per-address" ? out.limits.connections_per_address
       : name == "--workers"                 ? out.limits.workers
                                             : out.limits.shutdown_seconds) = static_cast<std::uint32_t>(number);
    } else if (name == "--access-log" || name == "--error-log") {
      if (value.empty()) {
        error = name + " needs a file";
        return false;
      }
      (name == "--access-log" ? out.access_log : out.error_log) = value;
    } else if (name == "--max-uploads-total-bytes" || name == "--max-store-bytes") {
      // The `std::size_t` factor widens the product, which would wrap in 32 bits: the bound is
      // 4398046510080 bytes, 1024 short of 4 TiB.
      if (!parse_number(value, 1, std::numeric_limits<std::uint32_t>::max() * std::size_t{1024}, number)) {
        error = name + " takes a number of bytes from 1, not " + value;
        return false;
      }
      (name == "--max-uploads-total-bytes" ? out.limits.max_uploads_total_bytes : out.limits.max_store_bytes) = number;
    } else if (name == "--list") {
      if (value == "feedback") {
        out.list = ListKind::kFeedback;
      } else if (value == "uploads") {
        out.list = ListKind::kUploads;
      } else {
        error = "--list takes feedback or uploads, not " + value;
        return false;
      }
    } else {
      error = "unknown option " + name;
      return false;
    }
  }
  // Checked after the loop, so the order of the two options does not matter. An empty
  // --version-file value counts as not given.
  if (version_given && !out.version_file.empty()) {
    error = "--version and --version-file exclude each other";
    return false;
  }
  options = std::move(out);
  return true;
}
