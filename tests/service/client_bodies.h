#pragma once
// The request bodies the program sends, built byte for byte as its online services do.
#include <string>

constexpr const char* kClientBoundary = "---------------------------7d82751e2bc0858";

// The debug-log upload: the file part with the full path as file name, then the e-mail part.
inline std::string client_upload_body(const std::string& path, const std::string& file, const std::string& email) {
  const std::string delimiter = std::string("--") + kClientBoundary;
  return delimiter + "\r\nContent-Disposition: form-data; name=\"uploadedfile\"; filename=\"" + path +
         "\"\r\nContent-Type: text/plain\r\n\r\n" + file + "\r\n" + delimiter +
         "\r\nContent-Disposition: form-data; name=\"email\"\r\nContent-Type: text/plain\r\n\r\n" + email + "\r\n" +
         delimiter + "--\r\n";
}

inline std::string client_upload_content_type() {
  return std::string("multipart/form-data; boundary=") + kClientBoundary;
}
