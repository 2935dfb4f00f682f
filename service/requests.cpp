/*
 * Turns the bytes of a request into a Reply, without touching the network. route_of picks the
 * answer, and one function per route produces it from the ServiceContext. The two POST answers
 * check sizes and form before they store anything, and an upload also takes a share of the quota,
 * which it gives back if the file or its record cannot be stored. Refusals carry the fixed texts
 * of status_reply; failures of the service go through failed_reply, which adds a reason for the
 * log. The upload space is the state requests change here in memory, under its own lock.
 */
#include "service/requests.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>

#include "platform/md5.h"
#include "platform/text.h"
#include "service/admin_access.h"
#include "service/admin_page.h"
#include "service/detections.h"
#include "service/form_decode.h"
#include "service/multipart.h"
#include "service/upload_files.h"

namespace {

// A version file larger than this is no version: the program reads 64 bytes.
constexpr std::size_t kMaxVersionFileBytes = 4096;
constexpr int kDefaultDays = 14;
constexpr int kMaxDays = 365;
constexpr std::size_t kLatestReports = 20;
constexpr std::size_t kListedUploads = 50;
// The longest field name of the form, with room to spare.
constexpr std::size_t kMaxFieldNameBytes = 32;

// The body is exactly "OK", without the line end that the texts of status_reply have.
Reply ok_reply() {
  Reply reply;
  reply.body = "OK";
  return reply;
}

// Text from an upload's 8-bit fields: kept when it is UTF-8, else read one character per byte.
std::string text_of_bytes(std::string_view bytes) { return to_utf8(decode_text_bytes(bytes)); }

std::string md5_of(std::string_view data) {
  Md5State state;
  md5_update(state, reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  std::uint8_t digest[16];
  md5_final(state, digest);
  return to_utf8(md5_hex(digest));
}

// The sender gets only the status's fixed text; `problem` travels beside the body, for the log.
Reply failed_reply(int status, std::string problem) {
  Reply reply = status_reply(status);
  reply.problem = std::move(problem);
  return reply;
}

bool take_upload_space(const ServiceContext& context, std::uint64_t size) {
  if (!context.upload_space) return true;
  // Held over both the check and the addition, so that two requests in this process cannot both
  // count the same free bytes as theirs.
  std::lock_guard<std::mutex> hold(context.upload_space->lock);
  // Other instances add to a shared store's uploads: what it holds is read again, or each would
  // count only its own.
  std::uint64_t held = 0;
  // When the store cannot give its total, the count kept in memory decides.
  if (context.storage && storage_is_shared(*context.storage) && storage_upload_bytes(*context.storage, held)) {
    context.upload_space->used = held;
  }
  const std::uint64_t max = context.options->limits.max_uploads_total_bytes;
  // Compares by subtraction, since used + size could overflow; the first test keeps max - size
  // from wrapping. With max 100 and used 70, a size of 30 fits (70 > 70 is false) and 31 does not
  // (70 > 69).
  if (size > max || context.upload_space->used > max - size) return false;
  context.upload_space->used += size;
  return true;
}

void give_upload_space(const ServiceContext& context, std::uint64_t size) {
  if (!context.upload_space) return;
  std::lock_guard<std::mutex> hold(context.upload_space->lock);
  // `used` may have been replaced by the store's total since the share was taken, so the
  // subtraction is capped lest it wrap below zero.
  context.upload_space->used -= std::min(size, context.upload_space->used);
}

// Anything but a whole number in range falls back to the default instead of failing the page: "",
// "7x", "0" and "366" all give 14, while "365" is kept.
int days_of(std::string_view text) {
  int days = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), days);
  if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size() || days < 1 ||
      days > kMaxDays) {
    return kDefaultDays;
  }
  return days;
}

}  // namespace

// Method and path must match exactly, case included; a known path with another method gives kNone,
// the same as an unknown path.
Route route_of(std::string_view method, std::string_view path) {
  if (method == "GET" && path == kVersionPath) return Route::kVersion;
  if (method == "GET" && path == kAdminPath) return Route::kAdmin;
  if (method == "POST" && path == kFeedbackPath) return Route::kFeedback;
  if (method == "POST" && path == kUploadPath) return Route::kUpload;
  return Route::kNone;
}

Reply status_reply(int status) {
  Reply reply;
  reply.status = status;
  switch (status) {
    case 400: reply.body = "malformed request\n"; break;
    case 403: reply.body = "forbidden\n"; break;
    case 404: reply.body = "not found\n"; break;
    case 413: reply.body = "too large\n"; break;
    case 415: reply.body = "unsupported content encoding\n"; break;
    case 429: reply.body = "too many requests\n"; break;
    case 503: reply.body = "unavailable\n"; break;
    case 507: reply.body = "insufficient storage\n"; break;
    // Of the statuses not listed, those from 500 up read as the service's fault and the rest as a
    // refusal.
    default: reply.body = status >= 500 ? "server error\n" : "refused\n"; break;
  }
  return reply;
}

Reply version_reply(const ServiceContext& context) {
  Reply reply;
  if (context.options->version_file.empty()) {
    reply.body = "$" + context.options->version;
    return reply;
  }
  // Opened anew for each request, so a replaced file is served without a restart.
  std::ifstream file(context.options->version_file, std::ios::binary);
  if (!file) return failed_reply(503, "cannot read the version file " + context.options->version_file);
  std::string bytes;
  char buffer[1024];
  // The last, short chunk makes read() fail while gcount() still tells its size. A file of 1500
  // bytes gives 1024, then a failed read with 476, then 0, which ends the loop.
  while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
    bytes.append(buffer, static_cast<std::size_t>(file.gcount()));
    // Checked after each chunk, so a huge file is given up after the fifth, with at most 5120
    // bytes in memory.
    if (bytes.size() > kMaxVersionFileBytes) {
      return failed_reply(503, "the version file " + context.options->version_file + " is over 4 KiB");
    }
  }
  // The loop ends alike at the end of the file and on a read error; only bad() tells them apart,
  // so that a part of the file is not published as the version.
  if (file.bad()) return failed_reply(503, "cannot read the version file " + context.options->version_file);
  reply.body = "$" + bytes;
  return reply;
}

// Works in two passes over the fields: the first matches names to slots and weighs the encoded
// values, the second decodes them straight into the record. Nothing is stored until both have
// passed.
Reply feedback_reply(const ServiceContext& context, std::string_view body, const std::string& peer, std::int64_t now) {
  const ServiceLimits& limits = context.options->limits;
  if (body.size() > feedback_body_limit(limits)) return status_reply(413);
  std::vector<EncodedField> fields;
  if (!split_form(body, fields)) return status_reply(400);
  FeedbackRecord record;
  // One field the form may hold. `value` points into `record`; `encoded` and `seen` are filled by
  // the first pass.
  struct Slot {
    const char* name;
    std::string* value;
    std::size_t limit;
    std::string_view encoded;
    bool seen;
  } slots[] = {
      {"text", &record.text, limits.max_text_bytes, {}, false},
      {"OS", &record.os, limits.max_field_bytes, {}, false},
      {"BITS", &record.bits, limits.max_field_bytes, {}, false},
      {"LANG", &record.lang, limits.max_field_bytes, {}, false},
      {"VER", &record.ver, limits.max_field_bytes, {}, false},
      {"INFECTION", &record.infection, limits.max_long_field_bytes, {}, false},
      {"IMPORTANT", &record.important, limits.max_long_field_bytes, {}, false},
  };
  // Every field is weighed by its encoded length before any value is decoded: one that could not
  // fit its limit once decoded (see feedback_body_limit) costs no decoding, and a name the program
  // never sends refuses the form, so that no part of the body is spent on fields nobody reads.
  bool too_large = false;
  for (const EncodedField& field : fields) {
    std::string name;
    if (field.name.size() > kMaxFieldNameBytes || !decode_form_name(field.name, name)) return status_reply(400);
    Slot* slot = nullptr;
    for (Slot& candidate : slots) {
      if (name == candidate.name) slot = &candidate;
    }
    if (!slot || slot->seen) return status_reply(400);  // unknown, or which of two values would be the report's?
    slot->seen = true;
    slot->encoded = field.value;
    // Noted rather than returned at once, so that an unknown or repeated field further on still
    // answers 400.
    too_large |= field.value.size() > kMaxEncodedBytesPerByte * slot->limit;
  }
  if (too_large) return status_reply(413);
  for (Slot& slot : slots) {
    // A missing field is no error: its member of the record keeps its initial value.
    if (!slot.seen) continue;
    if (!decode_form_value(slot.encoded, *slot.value)) return status_reply(400);
    // The first pass only rules out what could not fit even at the longest encoding, so the
    // decoded size needs its own check.
    too_large |= slot.value->size() > slot.limit;
  }
  if (too_large) return status_reply(413);
  record.time = utc_time_text(now);
  record.peer = peer;
  StoreFailure failure;
  if (!storage_add_feedback(*context.storage, record, &failure)) {
    return failed_reply(failure.full ? 507 : 500, "feedback not stored: " + failure.reason);
  }
  return ok_reply();
}

// The order is quota, file, record, publication. Up to the record, each failure undoes the steps
// before it, so a refused upload leaves neither a share of the quota taken nor a file without a
// record.
Reply upload_reply(const ServiceContext& context, std::string_view content_type, std::string_view body,
                   const std::string& peer, std::int64_t now) {
  const ServiceLimits& limits = context.options->limits;
  if (body.size() > upload_body_limit(limits)) return status_reply(413);
  std::string boundary;
  std::vector<MultipartPart> parts;
  if (!multipart_boundary_of(content_type, boundary) || !parse_multipart(body, boundary, parts)) {
    return status_reply(400);
  }
  const MultipartPart* file = nullptr;
  const MultipartPart* email = nullptr;
  for (const MultipartPart& part : parts) {
    // Parts of other names are skipped, unlike unknown fields in feedback_reply. `slot` points at
    // the pointer to fill, so a non-null *slot means a second part of that name.
    const MultipartPart** slot = part.name == "uploadedfile" ? &file : part.name == "email" ? &email : nullptr;
    if (!slot) continue;
    if (*slot) return status_reply(400);
    *slot = &part;
  }
  // Both parts must be there, and the filename tells them apart: required on the file, refused on
  // the e-mail text.
  if (!file || !file->has_filename || !email || email->has_filename) return status_reply(400);
  // Measures the raw bytes, before text_of_bytes, whose UTF-8 can be longer.
  if (file->data.size() > limits.max_upload_bytes || file->filename.size() > limits.max_long_field_bytes ||
      email->data.size() > limits.max_long_field_bytes) {
    return status_reply(413);
  }
  UploadRecord record;
  record.time = utc_time_text(now);
  record.peer = peer;
  record.client_filename = text_of_bytes(file->filename);
  record.email = text_of_bytes(email->data);
  record.size = file->data.size();
  record.digest = md5_of(file->data);
  if (!take_upload_space(context, record.size)) {
    return failed_reply(507, "upload not stored: the uploads' quota of " +
                                 std::to_string(limits.max_uploads_total_bytes) + " bytes is reached");
  }
  std::string error;
  bool disk_full = false;
  if (!write_upload_file(context.uploads_dir, file->data, record.stored_name, error, &disk_full)) {
    give_upload_space(context, record.size);
    return failed_reply(disk_full ? 507 : 500, "upload not stored: " + error);
  }
  StoreFailure failure;
  if (!storage_add_upload(*context.storage, record, &failure)) {
    // The file goes before its share is given back, so that another upload does not get the space
    // while these bytes are still held.
    remove_upload_file(context.uploads_dir, record.stored_name);
    give_upload_space(context, record.size);
    return failed_reply(failure.full ? 507 : 500, "upload not stored: " + failure.reason);
  }
  // The record is stored: the file is kept whatever happens now, and a start publishes it if this
  // does not.
  if (!publish_upload_file(context.uploads_dir, record.stored_name, error)) {
    // Neither the file nor its share of the quota is given back here, since the stored record
    // still counts on both.
    return failed_reply(500, "upload stored, its file published at the next start: " + error);
  }
  return ok_reply();
}

// Checks the key before any read of the store, then gathers all the page's data and renders it in
// one go.
Reply admin_reply(const ServiceContext& context, std::string_view authorization, std::string_view query_key,
                  std::string_view days, std::int64_t now) {
  const std::string header_key = bearer_key_of(authorization);
  // A key in the header wins: when it is wrong, a right one in the query does not help. `given` is
  // a view, so header_key must live as long as it does.
  const std::string_view given = header_key.empty() ? query_key : std::string_view(header_key);
  if (!keys_match(given, context.admin_key)) return status_reply(403);

  AdminPageData data;
  data.now = utc_time_text(now);
  data.days = days_of(days);
  // days_of gives at least 1, which window.front() below relies on.
  const std::vector<std::string> window = days_ending(now, data.days);

  FeedbackQuery latest;
  latest.newest_first = true;
  latest.limit = kLatestReports;
  // One character beyond the excerpt is enough to tell a longer text from one that ends there.
  latest.text_chars = kExcerptChars + 1;
  // Every read is bounded by what the page shows, whatever the number of reports: the newest few,
  // and the counts kept per day and family.
  std::vector<FamilyDayCount> counts;
  // The chain stops at the first read that fails, and what was gathered until then is dropped: the
  // page is shown whole or not at all.
  bool read = storage_each_feedback(*context.storage, latest,
                                    [&](const FeedbackRecord& record) { data.latest.push_back(record); }) &&
              storage_family_counts(*context.storage, window.front(),
                                    [&](const FamilyDayCount& count) { counts.push_back(count); }) &&
              storage_count_uploads(*context.storage, data.upload_count) &&
              storage_each_upload(*context.storage, true, kListedUploads,
                                  [&](const UploadRecord& record) { data.uploads.push_back(record); });
  if (!read) return failed_reply(500, "the page could not read the store");
  data.detections = summarise_family_days(counts, window);

  Reply reply;
  reply.content_type = "text/html; charset=utf-8";
  reply.body = render_admin_page(data);
  // Users' data: kept out of caches and referrers, and no script runs on it whatever a report holds.
  reply.headers = {{"Cache-Control", "no-store"},
                   {"Referrer-Policy", "no-referrer"},
                   {"X-Content-Type-Options", "nosniff"},
                   {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'"}};
  return reply;
}
