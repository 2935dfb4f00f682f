#pragma once
// multipart/form-data bodies (the debug-log upload) split into their parts, over the body's bytes.
//
// The program's upload, every line ending in CR LF:
//   "--" boundary                                         first delimiter, at the very start
//   Content-Disposition: form-data; name="uploadedfile"; filename="C:\...\debug.log"
//   Content-Type: text/plain
//   (empty line)
//   the file's bytes, any bytes
//   CR LF "--" boundary                                   next delimiter
//   Content-Disposition: form-data; name="email"  ...  (empty line), the e-mail text
//   CR LF "--" boundary "--" CR LF                        closing delimiter; anything after is ignored
// A filename is taken as it stands between its quotes: the program sends Windows paths, whose
// backslashes are no escapes.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct MultipartPart {
  std::string name;
  bool has_filename = false;
  std::string filename;      // the bytes between the quotes, in the sender's 8-bit code page
  std::string content_type;  // empty when the part has no Content-Type header
  std::string_view data;     // inside the body handed to parse_multipart
};

// The boundary of a Content-Type header value: "multipart/form-data; boundary=XYZ" (the type and
// the parameter name in any case, the value plain or in quotes) -> "XYZ". False for another type,
// no boundary, or one that is empty, longer than 70 bytes or holds a byte outside RFC 2046's set.
bool multipart_boundary_of(std::string_view content_type, std::string& boundary);

// The parts of `body` in order. False (the output untouched) when the body is malformed: it does
// not begin with the delimiter, a part's headers are broken or lack a form-data disposition with a
// name, a part has no end, there is no closing delimiter, or there are more than kMaxMultipartParts
// parts.
constexpr std::size_t kMaxMultipartParts = 16;
bool parse_multipart(std::string_view body, std::string_view boundary, std::vector<MultipartPart>& parts);
