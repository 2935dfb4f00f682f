#pragma once
// The service's command line and limits.
//
//   ostrivex-service [--listen ADDR:PORT] [--data DIR] [--version TEXT | --version-file FILE]
//                    [--admin-key-file FILE] [--max-field-bytes N] [--max-long-field-bytes N]
//                    [--max-text-bytes N] [--max-upload-bytes N] [--requests-per-minute N]
//                    [--header-seconds N] [--connections-per-address N] [--workers N] [--shutdown-seconds N]
//                    [--access-log FILE] [--error-log FILE] [--max-uploads-total-bytes N] [--max-store-bytes N]
//                    [--version-checks-per-minute N] [--trusted-proxy ADDRESS] [--database URL]
//   ostrivex-service [--data DIR] [--database URL] --list feedback|uploads
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ServiceLimits {
  std::size_t max_field_bytes = 256;             // each short field, decoded (OS, BITS, LANG, VER)
  // The fields that grow with the machine or the user: the family list and the importance summary
  // of a badly infected machine, the uploaded log's path and the e-mail box's text (1,024 characters).
  std::size_t max_long_field_bytes = 64 * 1024;
  std::size_t max_text_bytes = 8 * 1024 * 1024;  // the report text, decoded
  std::size_t max_upload_bytes = 32 * 1024 * 1024;
  std::uint32_t requests_per_minute = 60;  // per sender address: feedback, uploads and the page
  // Version checks cost nothing to answer and every copy behind one NAT makes them: a bucket of
  // their own, larger, so that they neither starve nor spend the posts' budget.
  std::uint32_t version_checks_per_minute = 600;
  // The connection side (see http_front.h): one deadline for a request's whole head, connections
  // at once per address, worker threads (0: sized to the machine), and the bound of a stop.
  std::uint32_t header_seconds = 5;
  std::uint32_t connections_per_address = 8;
  std::uint32_t workers = 0;
  std::uint32_t shutdown_seconds = 5;
  // What the service may hold on disk: the uploaded files together, and the store's file. Past
  // either a request is answered 507 and nothing of it is kept.
  std::uint64_t max_uploads_total_bytes = std::uint64_t{4} << 30;
  std::uint64_t max_store_bytes = std::uint64_t{4} << 30;
};

// The largest feedback body whose decoded fields can still fit the limits: a character above U+00FF
// travels as up to 13 bytes ("%26%231046%3b") for its 2 UTF-8 bytes, so 7 bytes of body per stored
// byte, for the text and the six other fields, and room for the field names. A field is weighed
// against its own share (kMaxEncodedBytesPerByte times its limit) before it is decoded.
std::size_t feedback_body_limit(const ServiceLimits& limits);
constexpr std::size_t kMaxEncodedBytesPerByte = 7;
// The largest upload body: the file, the e-mail and the file name (they come raw), and room for the
// delimiters and part headers.
std::size_t upload_body_limit(const ServiceLimits& limits);

enum class ListKind { kNone, kFeedback, kUploads };

struct ServiceOptions {
  std::string listen_host = "127.0.0.1";
  int listen_port = 8080;  // 0: a free port
  std::string data_dir = "ostrivex-service-data";
  std::string version = "8.5.1";  // published, sent after "$"
  std::string version_file;       // when set, read on every request instead
  std::string admin_key_file;
  // Empty: the store is SQLite in the data folder. A postgresql:// URL: that database, which
  // several instances may share (the uploads folder must then be one they all share too).
  std::string database;
  std::string trusted_proxy;  // the reverse proxy's address, whose X-Forwarded-For names the sender
  std::string access_log;  // empty: access.log in the data folder; "-": stdout
  std::string error_log;   // empty: error.log in the data folder; "-": stdout (its lines go to stderr too)
  ServiceLimits limits;
  ListKind list = ListKind::kNone;
};

// Reads the arguments after the program name. False with a reason in `error` for an unknown
// option, a missing or bad value, or --version with --version-file.
bool parse_service_options(const std::vector<std::string>& arguments, ServiceOptions& options, std::string& error);

// The usage text printed with a command-line error.
const char* service_usage();
