// ostrivex-service: the maker's web service, which the program asks for the published version and
// sends its feedback reports and debug logs to (see README, "The maker's service").
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "service/admin_access.h"
#include "service/requests.h"
#include "service/service_http.h"
#include "service/service_log.h"
#include "service/service_options.h"
#include "service/storage.h"
#include "service/text_escape.h"
#include "service/upload_files.h"

namespace {

// One JSON object per line, so the listing can be read line by line. The id is a bare number,
// while the other fields are quoted as text even where they look like numbers.
void print_feedback(const FeedbackRecord& r) {
  std::string line = "{\"id\":" + std::to_string(r.id) + ",\"time\":" + json_string(r.time) +
                     ",\"peer\":" + json_string(r.peer) + ",\"text\":" + json_string(r.text) +
                     ",\"OS\":" + json_string(r.os) + ",\"BITS\":" + json_string(r.bits) +
                     ",\"LANG\":" + json_string(r.lang) + ",\"VER\":" + json_string(r.ver) +
                     ",\"INFECTION\":" + json_string(r.infection) + ",\"IMPORTANT\":" + json_string(r.important) +
                     "}\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
}

// Keeps the same line form as the feedback listing, with the size as a bare number next to the id.
void print_upload(const UploadRecord& r) {
  std::string line = "{\"id\":" + std::to_string(r.id) + ",\"time\":" + json_string(r.time) +
                     ",\"peer\":" + json_string(r.peer) + ",\"stored_name\":" + json_string(r.stored_name) +
                     ",\"client_filename\":" + json_string(r.client_filename) + ",\"email\":" + json_string(r.email) +
                     ",\"size\":" + std::to_string(r.size) + ",\"digest\":" + json_string(r.digest) + "}\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
}

// Prints the stored records to stdout and messages to stderr, so the listing can be redirected
// without mixing them. The store is opened read-only.
int list_records(const ServiceOptions& options) {
  std::string error;
  Storage* storage = storage_open_database(options.database, options.data_dir, StorageMode::kReadOnly, error);
  if (!storage) {
    std::fprintf(stderr, "ostrivex-service: %s\n", error.c_str());
    return 1;
  }
  // Whatever is not the feedback listing is taken as the uploads one; main comes here only when a
  // listing was asked for.
  bool read = options.list == ListKind::kFeedback
                  ? storage_each_feedback(*storage, FeedbackQuery{}, print_feedback)
                  : storage_each_upload(*storage, false, 0, print_upload);
  storage_close(storage);
  // Output is buffered, so a full disk may show only at the flush. A listing cut short for either
  // reason must not end with status 0.
  if (std::fflush(stdout) != 0 || !read) {
    std::fprintf(stderr, "ostrivex-service: the store could not be read whole\n");
    return 1;
  }
  return 0;
}

// The key file's first line; false when it cannot be read or holds no key. The key is never printed.
bool read_admin_key(const std::string& path, std::string& key, std::string& error) {
  // Binary mode hands the bytes over unchanged; finding the key among them is left to
  // admin_key_from_file_text.
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot read the admin key file " + path;
    return false;
  }
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  key = admin_key_from_file_text(text);
  if (key.empty()) {
    error = "the admin key file " + path + " holds no key";
    return false;
  }
  if (key.size() < kMinAdminKeyChars) {
    error = "the admin key in " + path + " is shorter than " + std::to_string(kMinAdminKeyChars) +
            " characters (make one with: head -c 32 /dev/urandom | base64)";
    // Emptied so that the caller is not left with a key that was turned down.
    key.clear();
    return false;
  }
  return true;
}

// Tidies what a stop left in the uploads folder, then serves until stopped.
bool start_and_serve(const ServiceContext& context, std::string& error) {
  // A stop in the middle of an upload leaves its ".part" file: finished when its record was
  // stored, else removed.
  UploadTidying tidied;
  // Done before serving starts, so this process has no upload of its own under way while the
  // folder is tidied. The store decides each file's fate through the callback, which is why it has
  // to be open by now.
  if (!tidy_upload_folder(
          context.uploads_dir,
          [&](const std::string& name) {
            bool found = false;
            return storage_has_upload(*context.storage, name, found) && found;
          },
          tidied, error, storage_is_shared(*context.storage) ? kSharedUploadSeconds : 0)) {
    return false;
  }
  // A start that found nothing to tidy writes no line.
  if (tidied.published + tidied.removed > 0) {
    write_log_line(context.error_log, static_cast<std::int64_t>(std::time(nullptr)),
                   "start: " + std::to_string(tidied.published) + " upload(s) left by a stop published, " +
                       std::to_string(tidied.removed) + " partial upload(s) removed");
  }
  return serve(context, error);
}

}  // namespace

// Ends with 2 when the options or the admin key cannot be used, with 1 when a folder, a log, the
// store or the serving fails, and with 0 otherwise. Folders come first, then logs, then the store,
// as each step needs the ones before it.
int main(int argc, char** argv) {
  ServiceOptions options;
  std::string error;
  // The program's own name in argv[0] is left out.
  if (!parse_service_options(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::fprintf(stderr, "ostrivex-service: %s\n%s", error.c_str(), service_usage());
    return 2;
  }
  // Listing leaves before the key is read and before any folder or log is made, so it needs none
  // of them.
  if (options.list != ListKind::kNone) return list_records(options);

  ServiceContext context;
  // The context only points at the options, and further down at the upload space. Both are locals
  // of main, so they outlive the serving.
  context.options = &options;
  context.uploads_dir = options.data_dir + "/uploads";
  // Without a key file the context's key stays empty. A file that was named but is unusable ends
  // the start, rather than leaving the service to run without the key its owner asked for.
  if (!options.admin_key_file.empty() && !read_admin_key(options.admin_key_file, context.admin_key, error)) {
    std::fprintf(stderr, "ostrivex-service: %s\n", error.c_str());
    return 2;
  }
  // Everything the service writes is tried before it says it listens: a folder it cannot write
  // would otherwise turn every report into a failure nobody sees.
  if (!make_folder(options.data_dir, error) || !make_folder(context.uploads_dir, error) ||
      !probe_writable_folder(options.data_dir, error) || !probe_writable_folder(context.uploads_dir, error) ||
      !open_log(options.access_log.empty() ? options.data_dir + "/access.log" : options.access_log,
                context.access_log, error) ||
      !open_log(options.error_log.empty() ? options.data_dir + "/error.log" : options.error_log, context.error_log,
                error)) {
    std::fprintf(stderr, "ostrivex-service: %s\n", error.c_str());
    return 1;
  }
  // Switched on only now that the log is open; the failures above go to stderr directly.
  context.error_log.also_stderr = true;
  // Failure is the starting point, so a branch that only prints its message still ends with 1.
  int status = 1;
  UploadSpace upload_space;
  context.upload_space = &upload_space;
  context.storage = storage_open_database(options.database, options.data_dir, StorageMode::kReadWrite, error);
  if (!context.storage) {
    std::fprintf(stderr, "ostrivex-service: %s\n", error.c_str());
  } else if (!storage_set_quota(*context.storage, options.limits.max_store_bytes) ||
             !storage_upload_bytes(*context.storage, upload_space.used)) {
    // Reached when either call fails. The bytes already used are read before serving, so that the
    // first upload is weighed against what is stored and not against zero.
    std::fprintf(stderr, "ostrivex-service: cannot read the store's size\n");
  } else if (start_and_serve(context, error)) {
    status = 0;
  } else {
    std::fprintf(stderr, "ostrivex-service: %s\n", error.c_str());
  }
  // All outcomes from the store's opening on meet here, failed or not. The logs close last, after
  // everything that may still write to them.
  storage_close(context.storage);
  close_log(context.access_log);
  close_log(context.error_log);
  return status;
}
