#pragma once
// The answers of the service, decided over the bytes of a request; service_http.cpp carries them
// between the network and these functions.
//
//   GET  /Ostrivex/version.txt       "$" and the published version
//   POST /Ostrivex/AutoFeedback.php  a feedback form, stored; "OK"
//   POST /Ostrivex/upload.php        a debug-log upload, stored; "OK"
//   GET  /Ostrivex/admin             the maker's page, with the admin key
// Anything else is 404. A refused request stores nothing: 400 malformed, 413 too large, 403 no key.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/service_log.h"
#include "service/service_options.h"
#include "service/storage.h"

struct Reply {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // beyond Content-Type
  std::string problem;  // for the error log when the service failed: what and why, never a request's contents
};

enum class Route { kNone, kVersion, kFeedback, kUpload, kAdmin };

constexpr const char* kVersionPath = "/Ostrivex/version.txt";
constexpr const char* kFeedbackPath = "/Ostrivex/AutoFeedback.php";
constexpr const char* kUploadPath = "/Ostrivex/upload.php";
constexpr const char* kAdminPath = "/Ostrivex/admin";

Route route_of(std::string_view method, std::string_view path);

// The bytes of the uploads held, against the options' total: a request takes its share before it
// writes, so that two at once cannot both pass the quota, and gives it back when it fails.
struct UploadSpace {
  std::mutex lock;
  std::uint64_t used = 0;
};

// What the answers read: the options, the store, the uploads folder and the admin key (empty: the
// page is refused to everyone).
struct ServiceContext {
  const ServiceOptions* options = nullptr;
  Storage* storage = nullptr;
  std::string uploads_dir;
  std::string admin_key;
  UploadSpace* upload_space = nullptr;  // null: uploads are counted against no quota
  LogFile access_log;
  LogFile error_log;
};

// The short text answer of a status that carries no content ("not found" for 404...); never begins
// with "$", so that the program takes none of them for a version.
Reply status_reply(int status);

// "$" and the version text, or, with a version file, "$" and its bytes as they are read now; 503
// when that file cannot be read or holds more than 4 KiB (the program reads 64 bytes).
Reply version_reply(const ServiceContext& context);

// A feedback body stored as one record.
Reply feedback_reply(const ServiceContext& context, std::string_view body, const std::string& peer, std::int64_t now);

// An upload body (with its Content-Type header value) stored as a file and one record.
Reply upload_reply(const ServiceContext& context, std::string_view content_type, std::string_view body,
                   const std::string& peer, std::int64_t now);

// The maker's page, for a request that gives the key in its Authorization header or its "key"
// parameter; `days` is the "days" parameter (1 to 365, else 14).
Reply admin_reply(const ServiceContext& context, std::string_view authorization, std::string_view query_key,
                  std::string_view days, std::int64_t now);
