// The upload's multipart body: the program's exact shape with an empty, a text and a binary file,
// then one broken piece per case on a fresh copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/multipart.h"
#include "tests/service/client_bodies.h"

namespace {

TEST(MultipartBoundary, OfContentTypeValues) {
  const struct {
    const char* header;
    bool ok;
    const char* boundary;
  } cases[] = {
      {"multipart/form-data; boundary=---------------------------7d82751e2bc0858", true,
       "---------------------------7d82751e2bc0858"},
      {"Multipart/Form-Data; BOUNDARY=\"a b'()+_,-./:=?\"", true, "a b'()+_,-./:=?"},
      {"multipart/form-data;boundary=x;charset=utf-8", true, "x"},
      {"multipart/form-data; charset=utf-8; boundary=x", true, "x"},
      {"multipart/form-data", false, ""},
      {"multipart/form-data; boundary=", false, ""},
      {"multipart/form-data; boundary=\"\"", false, ""},
      {"multipart/form-data; boundary=\"unclosed", false, ""},
      {"multipart/form-data; boundary=a\"b", false, ""},
      {"multipart/form-data; boundary=x; boundary=y", false, ""},
      {"multipart/form-data; boundary=\"ends in space \"", false, ""},
      {"multipart/form-data; boundary=a;b", false, ""},  // "b" has no "="
      {"multipart/mixed; boundary=x", false, ""},
      {"application/x-www-form-urlencoded", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    // A refused header must leave the caller's string as it was, so the sentinel has to survive
    // each failing case.
    std::string boundary = "untouched";
    EXPECT_EQ(multipart_boundary_of(c.header, boundary), c.ok) << c.header;
    EXPECT_EQ(boundary, c.ok ? c.boundary : "untouched") << c.header;
  }
  std::string boundary;
  // The length limit from both sides: 70 characters pass and 71 do not. The multipart fuzz target
  // aborts on a longer accepted boundary, so the two must change together.
  EXPECT_TRUE(multipart_boundary_of("multipart/form-data; boundary=" + std::string(70, 'b'), boundary));
  EXPECT_FALSE(multipart_boundary_of("multipart/form-data; boundary=" + std::string(71, 'b'), boundary));
  EXPECT_FALSE(multipart_boundary_of("multipart/form-data; boundary=a\x01", boundary));
}

TEST(MultipartBody, TheProgramsUploadWithEachKindOfFile) {
  // Holds each of the 256 byte values once, NUL, CR and LF among them, so file data handled as a C
  // string or as lines would come back short or changed.
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  // What looks like a delimiter but goes on is data, as is a line of dashes.
  binary += "\r\n--" + std::string(kClientBoundary) + "X\r\n--\r\n" + std::string(kClientBoundary) + "\r\n";
  const struct {
    const char* name;
    std::string file;
    std::string email;
  } cases[] = {
      {"empty file", "", "user@example.org"},
      {"text file", "[Ostrivex] debug log\r\nline 2\r\n", ""},
      {"binary file", binary, "a\xE9@example.org"},
  };
  const std::string path = "C:\\Documents and Settings\\User\\Desktop\\OX_Quarantine\\debug.log";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = client_upload_body(path, c.file, c.email);
    // The fixed bytes around the three variable texts. The delimiter is 44 bytes, two dashes and
    // the 42 of the boundary. Up to the file data that makes 44 + 65 + 31 = 140 without the path.
    // After it come 2 + 44 + 76 up to the e-mail and 2 + 44 + 4 to the end, 172 in all. A changed
    // byte count in client_upload_body shows here before any parsing.
    EXPECT_EQ(body.size(), 140 + path.size() + c.file.size() + 172 + c.email.size());
    std::vector<MultipartPart> parts;
    // The parts' data are views into body, so body has to outlive them.
    ASSERT_TRUE(parse_multipart(body, kClientBoundary, parts));
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "uploadedfile");
    EXPECT_TRUE(parts[0].has_filename);
    EXPECT_EQ(parts[0].filename, path);
    EXPECT_EQ(parts[0].content_type, "text/plain");
    EXPECT_EQ(std::string(parts[0].data), c.file);
    EXPECT_EQ(parts[1].name, "email");
    // has_filename tells a file part from a plain field, which an empty filename alone could not.
    EXPECT_FALSE(parts[1].has_filename);
    EXPECT_EQ(std::string(parts[1].data), c.email);
  }
}

// Zero parts is a success, so a caller that needs a certain part must look for it. The cases also
// show that header names, form-data and parameter names match in any case, that a name may go
// unquoted, and that the closing delimiter needs no line end.
TEST(MultipartBody, AcceptedVariations) {
  const std::string b = "XyZ";
  const struct {
    const char* name;
    std::string body;
    std::size_t parts;
  } cases[] = {
      {"no parts", "--XyZ--\r\n", 0},
      {"epilogue ignored", "--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--XyZ--\r\nafter", 1},
      {"padding after a delimiter", "--XyZ \t\r\ncontent-disposition: FORM-DATA; Name=\"a\"\r\n\r\n1\r\n--XyZ--", 1},
      {"other headers kept out", "--XyZ\r\nX-Any: 1\r\nContent-Disposition: form-data; name=a\r\n\r\n\r\n--XyZ--", 1},
  };
  for (const auto& c : cases) {
    std::vector<MultipartPart> parts;
    EXPECT_TRUE(parse_multipart(c.body, b, parts)) << c.name;
    EXPECT_EQ(parts.size(), c.parts) << c.name;
  }
}

TEST(MultipartBody, EachBrokenPieceIsRefused) {
  const std::string good = client_upload_body("C:\\debug.log", "log", "me@example.org");
  // Swaps the first occurrence only. A pattern that is not found is reported and gives back the
  // good body, so a change to client_upload_body cannot quietly turn a case into a different test.
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string body = good;
    std::size_t at = body.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? body : body.replace(at, from.size(), to);
  };
  const std::string boundary = kClientBoundary;
  // Both parts carry the same Content-Type line, so the patterns meant for the e-mail part run on
  // to "me@"; without it the file part's header would be changed instead. The case without a
  // closing delimiter cuts the final dashes, which leaves an ordinary delimiter with no headers
  // after it.
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"preamble before the first delimiter", "x\r\n" + good},
      {"no closing delimiter", good.substr(0, good.rfind("--\r\n")) + "\r\n"},
      {"no disposition", replaced("Content-Disposition: form-data; name=\"email\"\r\n", "")},
      {"disposition not form-data", replaced("form-data; name=\"email\"", "attachment; name=\"email\"")},
      {"no name", replaced("name=\"email\"", "id=\"email\"")},
      {"two names", replaced("name=\"email\"", "name=\"email\"; name=\"x\"")},
      {"two file names", replaced("filename=\"C:\\debug.log\"", "filename=\"a\"; filename=\"b\"")},
      {"two dispositions", replaced("Content-Type: text/plain\r\n\r\nme@",
                                    "Content-Disposition: form-data; name=\"x\"\r\n\r\nme@")},
      {"two content types", replaced("Content-Type: text/plain\r\n\r\nme@", "Content-Type: a\r\nContent-Type: b\r\n\r\nme@")},
      {"unclosed quote", replaced("name=\"email\"", "name=\"email")},
      {"header without a colon", replaced("Content-Type: text/plain\r\n\r\nme@", "Content-Type text/plain\r\n\r\nme@")},
      {"headers without an end", good.substr(0, good.find("\r\n\r\n"))},
  };
  for (const auto& c : cases) {
    // Starts with one part, because an empty vector could not show whether a failed parse had
    // cleared it.
    std::vector<MultipartPart> parts = {MultipartPart{}};
    EXPECT_FALSE(parse_multipart(c.body, kClientBoundary, parts)) << c.name;
    EXPECT_EQ(parts.size(), 1u) << c.name;  // untouched
  }
  std::vector<MultipartPart> parts;
  // Differs from the real boundary in the last digit only.
  EXPECT_FALSE(parse_multipart(good, "---------------------------7d82751e2bc0859", parts)) << "wrong boundary";
  EXPECT_FALSE(parse_multipart(good, "", parts)) << "empty boundary";
}

TEST(MultipartBody, LookAlikeDelimitersAreData) {
  // A delimiter followed by anything but padding and a line end, or "--", is no delimiter: the
  // file part runs on, and the e-mail part is part of it.
  const std::string boundary = kClientBoundary;
  for (const char* after : {"junk\r\n", "\n", "-\r\n"}) {
    std::string body = client_upload_body("C:\\debug.log", "log", "me@example.org");
    const std::string email_delimiter = boundary + "\r\nContent-Disposition: form-data; name=\"email\"";
    // The extra 2 covers the CR LF after the boundary, so the text in after takes the place of the
    // line end: junk before it, a bare LF, or one dash where the closing delimiter has two.
    body.replace(body.find(email_delimiter), boundary.size() + 2, boundary + after);
    std::vector<MultipartPart> parts;
    ASSERT_TRUE(parse_multipart(body, kClientBoundary, parts)) << after;
    ASSERT_EQ(parts.size(), 1u) << after;
    EXPECT_EQ(parts[0].name, "uploadedfile");
    // The CR LF before a real delimiter belongs to the delimiter and is left out of the data. Here
    // no delimiter follows, so it stays: "log" and its line end are five bytes.
    EXPECT_EQ(parts[0].data.substr(0, 5), "log\r\n");
    EXPECT_NE(parts[0].data.find("me@example.org"), std::string_view::npos);
  }
}

TEST(MultipartBody, EveryTruncationIsRefused) {
  const std::string good = client_upload_body("C:\\debug.log", "a\r\nb", "me@example.org");
  // Everything up to and with the closing delimiter's dashes is needed; the last CR LF is not.
  const std::size_t needed = good.size() - 2;
  // Runs from the empty body to one that lacks only the last closing dash, so an upload cut off on
  // the way is not taken for a complete one.
  for (std::size_t size = 0; size < needed; ++size) {
    std::vector<MultipartPart> parts;
    EXPECT_FALSE(parse_multipart(std::string_view(good).substr(0, size), kClientBoundary, parts)) << size;
  }
  std::vector<MultipartPart> parts;
  EXPECT_TRUE(parse_multipart(std::string_view(good).substr(0, needed), kClientBoundary, parts));
}

TEST(MultipartBody, PartsAreBounded) {
  std::string body;
  // The bound is inclusive, so this builds one part more than the limit.
  for (std::size_t i = 0; i <= kMaxMultipartParts; ++i) {
    body += "--b\r\nContent-Disposition: form-data; name=\"p" + std::to_string(i) + "\"\r\n\r\nx\r\n";
  }
  std::vector<MultipartPart> parts;
  EXPECT_FALSE(parse_multipart(body + "--b--\r\n", "b", parts));
  // Searching from position 1 passes over the delimiter at 0 and finds the second part's, which
  // drops p0 and leaves exactly kMaxMultipartParts.
  const std::string within = body.substr(body.find("--b\r\n", 1));  // one part fewer
  // The joined body is a temporary that is gone after this statement, so the parts' data must not
  // be read afterwards; only their number is.
  EXPECT_TRUE(parse_multipart(within + "--b--\r\n", "b", parts));
  EXPECT_EQ(parts.size(), kMaxMultipartParts);
}

}  // namespace
