#pragma once
// The uploaded files on disk, in the data folder's "uploads" folder, each under a name the service
// makes: "upload-" and 32 random hexadecimal digits, ".bin". Nothing of a request is ever part of a
// path.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// "upload-<32 hex digits>.bin" from 16 random bytes.
std::string upload_file_name(const std::uint8_t random[16]);

// True for a name upload_file_name makes, and nothing else (no separator, no "..").
bool is_upload_file_name(std::string_view name);

// Makes `path` a folder, with the folders on the way to it, unless it is one. False with a reason
// otherwise.
bool make_folder(const std::string& path, std::string& error);

// The name an upload is written under until its record is stored: its own and ".part".
std::string partial_upload_name(const std::string& name);

// Writes `data` to a new file in `folder` under a fresh generated name with ".part" after it,
// never replacing a file, and flushes it; `name` is the name it will have once published. False
// with a reason when it could not be written whole (then no file is left behind), and
// `disk_full` set when the disk or the user's disk quota was full.
bool write_upload_file(const std::string& folder, std::string_view data, std::string& name, std::string& error,
                       bool* disk_full = nullptr);

// Whether a file can be made, written, flushed and removed in `folder`: a service that cannot
// store must not start and answer every report with a failure. False with the reason.
bool probe_writable_folder(const std::string& folder, std::string& error);

// Gives the written file its own name, once its record is stored, and flushes the folder. A file
// under a generated name is then always whole and always has a record.
bool publish_upload_file(const std::string& folder, const std::string& name, std::string& error);

// Removes the ".part" file of `name` (when its record could not be stored).
void remove_upload_file(const std::string& folder, const std::string& name);

// At start: each ".part" file left by a stop in the middle of an upload is published when its
// record was stored (`has_record`), else removed. A file changed less than `min_age_seconds` ago
// is left alone: in a folder that several instances share, another one may be writing it. Counts
// what it did; false with a reason when the folder could not be read or a file not handled.
struct UploadTidying {
  std::size_t published = 0;
  std::size_t removed = 0;
  std::size_t left = 0;  // too young to be a stop's
};
bool tidy_upload_folder(const std::string& folder, const std::function<bool(const std::string& name)>& has_record,
                        UploadTidying& done, std::string& error, std::int64_t min_age_seconds = 0);

// How long an instance sharing the uploads folder may take to write and publish an upload.
constexpr std::int64_t kSharedUploadSeconds = 3600;
