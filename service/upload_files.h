#pragma once
// The uploaded files on disk, in the data folder's "uploads" folder, each under a name the service
// makes: "upload-" and 32 random hexadecimal digits, ".bin". Nothing of a request is ever part of a
// path.
#include <cstdint>
#include <string>
#include <string_view>

// "upload-<32 hex digits>.bin" from 16 random bytes.
std::string upload_file_name(const std::uint8_t random[16]);

// True for a name upload_file_name makes, and nothing else (no separator, no "..").
bool is_upload_file_name(std::string_view name);

// Makes `path` a folder, with the folders on the way to it, unless it is one. False with a reason
// otherwise.
bool make_folder(const std::string& path, std::string& error);

// Writes `data` to a new file in `folder` under a fresh generated name, never replacing a file.
// False with a reason when it could not be written whole (then no file is left behind).
bool write_upload_file(const std::string& folder, std::string_view data, std::string& name, std::string& error);

// Removes a file write_upload_file made (when its record could not be stored).
void remove_upload_file(const std::string& folder, const std::string& name);
