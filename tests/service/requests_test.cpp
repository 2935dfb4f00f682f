// The service's answers over a real store in a folder of the test's own: what is stored, what is
// refused, and that a refusal stores nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "service/requests.h"
#include "service/service_options.h"
#include "service/storage.h"
#include "service/upload_files.h"
#include "tests/service/client_bodies.h"
#include "tests/service/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Calls the reply functions directly, with no socket, and checks both the reply and what is left
// behind. A Service builds a store and an uploads folder inside a temporary folder, and its
// context points at options that a test may still change between calls. Requests go in as raw
// bodies with the peer and time given by the test, so stored records can be compared exactly. The
// refusal tests run a table against one Service and look at the store after each row. Routes and
// command lines are checked as plain tables, without a store.
const char kClientForm[] =
    "text=Scan%20report%0d%0a%c9%26%231046%3b&OS=Windows%20XP&BITS=32%20bits&LANG=English&VER=8%2e5%2e1"
    "&INFECTION=Rogue%7cFake&IMPORTANT=ROGUE";

// The context keeps a pointer to the options member of the same object, so a copied Service would
// still read the options of the one it came from. Tests change service.options after construction
// and the next reply sees the change.
struct Service {
  TempFolder folder;
  ServiceOptions options;
  ServiceContext context;
  // The constructor reports problems with EXPECT because the fatal ASSERT macros return from the
  // function and cannot be used in a constructor.
  Service() {
    std::string error;
    context.options = &options;
    context.uploads_dir = (folder.path / "uploads").string();
    // The uploads folder has to be made here, because an upload into a folder that does not exist
    // is answered with 500.
    EXPECT_TRUE(make_folder(context.uploads_dir, error)) << error;
    context.storage = storage_open(folder.str(), StorageMode::kReadWrite, error);
    EXPECT_NE(context.storage, nullptr) << error;
  }
  // The destructor body runs before the members are destroyed, so the store is closed while its
  // folder object is still alive.
  ~Service() { storage_close(context.storage); }
  // Collects the whole feedback table. The default query sets no window and no limit, and the
  // records come in the order they were stored.
  std::vector<FeedbackRecord> feedback() {
    std::vector<FeedbackRecord> out;
    EXPECT_TRUE(storage_each_feedback(*context.storage, FeedbackQuery{}, [&](const FeedbackRecord& r) { out.push_back(r); }));
    return out;
  }
  std::vector<UploadRecord> uploads() {
    std::vector<UploadRecord> out;
    // The arguments ask for oldest first and, with a limit of 0, for all records, so index 1 is
    // the second upload made.
    EXPECT_TRUE(storage_each_upload(*context.storage, false, 0, [&](const UploadRecord& r) { out.push_back(r); }));
    return out;
  }
  // Counts the entries of the folder itself, not the records, so a file left behind without a
  // record is noticed. The iterator throws if the folder is missing.
  std::size_t upload_files() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(context.uploads_dir), fs::directory_iterator()));
  }
};

// Opened in binary mode so that no line ending is translated before the bytes are compared. A file
// that cannot be opened gives an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. The stream closes on return, so the bytes are written out
// before the next reply reads the file.
void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

// A known path with the wrong method gives kNone, the same as an unknown path. The versionXtxt row
// shows that the dot matches only a dot, and others that case and a trailing slash count.
TEST(Routes, ExactMethodsAndPaths) {
  const struct {
    const char* method;
    const char* path;
    Route route;
  } cases[] = {
      {"GET", "/Ostrivex/version.txt", Route::kVersion},
      {"POST", "/Ostrivex/AutoFeedback.php", Route::kFeedback},
      {"POST", "/Ostrivex/upload.php", Route::kUpload},
      {"GET", "/Ostrivex/admin", Route::kAdmin},
      {"POST", "/Ostrivex/version.txt", Route::kNone},
      {"GET", "/Ostrivex/AutoFeedback.php", Route::kNone},
      {"GET", "/Ostrivex/versionXtxt", Route::kNone},
      {"GET", "/ostrivex/version.txt", Route::kNone},
      {"GET", "/Ostrivex/admin/", Route::kNone},
      {"GET", "/", Route::kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(route_of(c.method, c.path), c.route) << c.method << " " << c.path;
}

// The body is a dollar sign followed by the version, taken from the option text or, once
// version_file is set, from that file.
TEST(Version, PublishedTextAndFileSentVerbatim) {
  Service service;
  EXPECT_EQ(version_reply(service.context).body, "$8.5.1");
  service.options.version = "8.5.2";
  EXPECT_EQ(version_reply(service.context).body, "$8.5.2");
  const fs::path file = service.folder.path / "version.txt";
  // From here the file decides: options.version still holds 8.5.2, yet a missing file gives 503
  // instead of falling back to it.
  service.options.version_file = file.string();
  EXPECT_EQ(version_reply(service.context).status, 503) << "no file yet";
  EXPECT_NE(version_reply(service.context).problem.find("cannot read the version file"), std::string::npos);
  // A failure must not start with the dollar sign, which marks a version in the replies above.
  EXPECT_NE(version_reply(service.context).body.substr(0, 1), "$");
  // The line feed at the end comes back in the body, so the file is sent without trimming.
  write_file(file, "8.5.1\n");
  EXPECT_EQ(version_reply(service.context).body, "$8.5.1\n");
  write_file(file, "8.5.3");  // read again on every request
  Reply reply = version_reply(service.context);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "$8.5.3");
  // A file of 5000 bytes is refused as a whole rather than cut to a shorter version text.
  write_file(file, std::string(5000, '9'));
  EXPECT_EQ(version_reply(service.context).status, 503);
}

TEST(Version, NoRefusalLooksLikeAVersion) {
  for (int status : {400, 403, 404, 413, 415, 429, 500, 503}) {
    Reply reply = status_reply(status);
    EXPECT_EQ(reply.status, status);
    // An empty body has to stop the test here: body[0] of an empty string is a NUL, which differs
    // from the dollar sign and would pass the next check.
    ASSERT_FALSE(reply.body.empty()) << status;
    EXPECT_NE(reply.body[0], '$') << status;
  }
}

// Decoding has two layers, first the percent escapes and then the numeric character references
// found in the result, and what is stored is UTF-8.
TEST(Feedback, TheProgramsFormIsStoredDecoded) {
  Service service;
  Reply reply = feedback_reply(service.context, kClientForm, "127.0.0.1", 1797546350);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "OK");
  const std::vector<FeedbackRecord> stored = service.feedback();
  ASSERT_EQ(stored.size(), 1u);
  // The single byte from %c9 becomes U+00C9, stored as C3 89. The escapes %26%231046%3b first give
  // the reference for 1046, which is U+0416 and is stored as D0 96.
  EXPECT_EQ(stored[0].text, "Scan report\r\n\xC3\x89\xD0\x96");
  EXPECT_EQ(stored[0].os, "Windows XP");
  EXPECT_EQ(stored[0].bits, "32 bits");
  EXPECT_EQ(stored[0].lang, "English");
  EXPECT_EQ(stored[0].ver, "8.5.1");
  // The escape %7c is the bar between family names. The list is stored as one text and is not
  // split here.
  EXPECT_EQ(stored[0].infection, "Rogue|Fake");
  EXPECT_EQ(stored[0].important, "ROGUE");
  // The time handed in as seconds since 1970 is stored as UTC text, so 1797546350 becomes this
  // string.
  EXPECT_EQ(stored[0].time, "2026-12-17T22:25:50Z");
  EXPECT_EQ(stored[0].peer, "127.0.0.1");
}

// Status 413 stands for something too large and 400 for a form that is malformed or has missing,
// repeated or foreign fields.
TEST(Feedback, RefusedFormsStoreNothing) {
  Service service;
  // Three different small limits show which one governs a field: 8 for OS, BITS, LANG and VER, 12
  // for INFECTION and IMPORTANT, 16 for text.
  service.options.limits.max_field_bytes = 8;
  service.options.limits.max_long_field_bytes = 12;
  service.options.limits.max_text_bytes = 16;
  // Limits apply to the stored bytes: 16 letters and %c9 make 17 characters but 18 bytes of UTF-8.
  // The encoded share is checked before decoding: %zz with 110 letters is 113 bytes, one over 7
  // times 16, so it gives 413 although the escape is broken.
  const struct {
    const char* name;
    std::string body;
    int status;
  } cases[] = {
      {"text over its limit", "text=" + std::string(17, 'a'), 413},
      {"text over its limit once decoded", "text=" + std::string(16, 'a') + "%c9", 413},
      {"OS over the field limit", "text=a&OS=123456789", 413},
      {"BITS", "BITS=123456789", 413},
      {"LANG", "LANG=123456789", 413},
      {"VER", "VER=123456789", 413},
      {"INFECTION", "INFECTION=Rogue%7cFakeAV%7cX", 413},
      {"IMPORTANT", "IMPORTANT=%26%231046%3b%26%231046%3b%26%231046%3b%26%231046%3b%26%231046%3b%26%231046%3b%26%231046%3b", 413},
      {"body over the body limit", "text=a&x=" + std::string(feedback_body_limit(service.options.limits), 'b'), 413},
      {"a broken escape", "text=a%2", 400},
      {"a field without =", "text=a&OS", 400},
      {"a field twice", "text=a&text=b", 400},
      {"none of our fields", "name=a&other=b", 400},
      {"a field of another name beside ours", "text=a&OS=b&extra=1", 400},
      {"a field name longer than any of ours", "text=a&" + std::string(40, 'n') + "=1", 400},
      // Weighed before it is decoded: over seven encoded bytes per byte of its limit is too large,
      // whatever its escapes would have given.
      {"text over its encoded share", "text=%zz" + std::string(7 * 16 - 2, 'a'), 413},
      {"OS over its encoded share", "text=a&OS=%zz" + std::string(7 * 8 - 2, 'a'), 413},
      {"empty", "", 400},
  };
  for (const auto& c : cases) {
    Reply reply = feedback_reply(service.context, c.body, "127.0.0.1", 0);
    EXPECT_EQ(reply.status, c.status) << c.name;
    // The rows share one store, so it must still be empty after each of them.
    EXPECT_TRUE(service.feedback().empty()) << c.name;
  }
  // At the limits exactly it is stored, even when the encoded text fills its whole share; the family
  // list and the importance summary may be longer than the short fields.
  EXPECT_EQ(feedback_reply(service.context, "text=" + std::string(16, 'a') + "&OS=12345678", "p", 0).status, 200);
  std::string surrogates;  // U+1F600 as two references: 28 encoded bytes for 4 stored ones
  // The two references are the surrogate halves of one character. Each pair is 28 encoded bytes
  // and decodes to 4 bytes of UTF-8, so four pairs give exactly the 16 bytes that text may hold.
  for (int i = 0; i < 4; ++i) surrogates += "%26%2355357%3b%26%2356832%3b";
  // Guards the test's own arithmetic: 4 times 28 is 112, the full encoded share of a 16 byte
  // limit. A shorter string would no longer test that edge.
  ASSERT_EQ(surrogates.size(), 7u * 16);
  EXPECT_EQ(feedback_reply(service.context, "text=" + surrogates, "p", 0).status, 200);
  // Rogue|FakeAV is 12 bytes once %7c is decoded, so both fields sit exactly at the long limit and
  // over the short limit of 8.
  EXPECT_EQ(feedback_reply(service.context, "INFECTION=Rogue%7cFakeAV&IMPORTANT=" + std::string(12, 'i'), "p", 0).status,
            200);
  // Just the three accepted forms are in the store, none of the refused ones.
  EXPECT_EQ(service.feedback().size(), 3u);
}

// The client's file name is kept only as text in the record. The file on disk gets a generated
// name, so the path parts in the client's name have no say in where it is written.
TEST(Upload, StoredUnderAGeneratedNameByteForByte) {
  Service service;
  std::string binary;
  // All 256 byte values, from 255 down to 0, so that NUL, CR and LF inside the content must pass
  // through the multipart parser unchanged.
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(255 - i);
  const std::string client_name = "..\\..\\..\\etc\\passwd";
  Reply reply = upload_reply(service.context, client_upload_content_type(),
                             client_upload_body(client_name, binary, "me@example.org"), "127.0.0.1", 1797546350);
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, "OK");
  const std::vector<UploadRecord> stored = service.uploads();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_TRUE(is_upload_file_name(stored[0].stored_name)) << stored[0].stored_name;
  EXPECT_EQ(stored[0].client_filename, client_name);
  EXPECT_EQ(stored[0].email, "me@example.org");
  // The size is that of the file part alone, without the multipart headers and boundaries around
  // it.
  EXPECT_EQ(stored[0].size, 256u);
  EXPECT_EQ(stored[0].digest.size(), 32u);
  EXPECT_EQ(stored[0].time, "2026-12-17T22:25:50Z");
  EXPECT_EQ(read_file(fs::path(service.context.uploads_dir) / stored[0].stored_name), binary);
  EXPECT_EQ(service.upload_files(), 1u);

  // An empty file and an 8-bit file name (the sender's code page) are kept as text; a second upload
  // gets a name of its own.
  reply = upload_reply(service.context, client_upload_content_type(), client_upload_body("C:\\caf\xE9.log", "", ""),
                       "127.0.0.1", 0);
  ASSERT_EQ(reply.status, 200);
  const std::vector<UploadRecord> both = service.uploads();
  ASSERT_EQ(both.size(), 2u);
  // The byte E9 of the client's name is read as U+00E9 and stored as the two UTF-8 bytes C3 A9.
  EXPECT_EQ(both[1].client_filename, "C:\\caf\xC3\xA9.log");
  EXPECT_EQ(both[1].size, 0u);
  // The MD5 digest of empty input, in upper case hexadecimal.
  EXPECT_EQ(both[1].digest, "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_NE(both[1].stored_name, both[0].stored_name);
  EXPECT_EQ(read_file(fs::path(service.context.uploads_dir) / both[1].stored_name), "");
}

// Each refusal has to leave neither a record nor a file, so both are checked after every row.
TEST(Upload, RefusedUploadsStoreNothing) {
  Service service;
  service.options.limits.max_upload_bytes = 10;
  // Set lower than the long limit to show that it does not govern the file name or the e-mail: the
  // accepted upload at the end has 11 and 12 bytes there.
  service.options.limits.max_field_bytes = 4;
  service.options.limits.max_long_field_bytes = 12;
  const std::string type = client_upload_content_type();
  const std::string no_email = std::string("--") + kClientBoundary +
                               "\r\nContent-Disposition: form-data; name=\"uploadedfile\"; filename=\"a\"\r\n\r\nx\r\n--" +
                               kClientBoundary + "--\r\n";
  const std::string no_file = std::string("--") + kClientBoundary +
                              "\r\nContent-Disposition: form-data; name=\"email\"\r\n\r\nx\r\n--" + kClientBoundary +
                              "--\r\n";
  std::string unnamed_file = client_upload_body("a", "x", "e");
  // The 14 characters are the semicolon, the space and filename="a". The part keeps its name
  // uploadedfile but no longer says that it is a file.
  unnamed_file.replace(unnamed_file.find("; filename=\"a\""), 14, "");
  std::string two_emails = client_upload_body("a", "x", "e");
  // The search from the end finds the closing delimiter, so the second e-mail part lands before it
  // and the body stays well formed. It is refused for the repeated part alone.
  two_emails.insert(two_emails.rfind("--" + std::string(kClientBoundary) + "--"),
                    "--" + std::string(kClientBoundary) + "\r\nContent-Disposition: form-data; name=\"email\"\r\n\r\ny\r\n");
  const struct {
    const char* name;
    std::string content_type;
    std::string body;
    int status;
  } cases[] = {
      {"file over the limit", type, client_upload_body("a", std::string(11, 'x'), ""), 413},
      {"file name over the field limit", type, client_upload_body("C:\\1234567890", "x", ""), 413},
      {"e-mail over the field limit", type, client_upload_body("a", "x", "1234567890123"), 413},
      {"body over the body limit", type, std::string(upload_body_limit(service.options.limits) + 1, 'x'), 413},
      {"no e-mail part", type, no_email, 400},
      {"no file part", type, no_file, 400},
      {"a file part without file name", type, unnamed_file, 400},
      {"two e-mail parts", type, two_emails, 400},
      {"a wrong boundary", "multipart/form-data; boundary=other", client_upload_body("a", "x", ""), 400},
      {"not multipart", "application/x-www-form-urlencoded", client_upload_body("a", "x", ""), 400},
      {"no content type", "", client_upload_body("a", "x", ""), 400},
      {"a truncated body", type, client_upload_body("a", "x", "").substr(0, 120), 400},
  };
  for (const auto& c : cases) {
    Reply reply = upload_reply(service.context, c.content_type, c.body, "127.0.0.1", 0);
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_TRUE(service.uploads().empty()) << c.name;
    // A file written before the refusal was decided would show up here even when no record was
    // made.
    EXPECT_EQ(service.upload_files(), 0u) << c.name;
  }
  // Within every limit it is stored.
  EXPECT_EQ(upload_reply(service.context, type, client_upload_body("C:\\12345678", std::string(10, 'x'), "123456789012"),
                         "127.0.0.1", 0)
                .status,
            200);
  EXPECT_EQ(service.uploads().size(), 1u);
}

TEST(Upload, AFolderThatCannotBeWrittenStoresNoRecord) {
  Service service;
  // The store was opened before this change and stays usable, so only the writing of the file
  // fails. The folder is not counted afterwards, since listing a missing folder throws.
  service.context.uploads_dir = (service.folder.path / "missing").string();
  Reply reply = upload_reply(service.context, client_upload_content_type(), client_upload_body("a", "x", ""), "p", 0);
  EXPECT_EQ(reply.status, 500);
  EXPECT_TRUE(service.uploads().empty());
}

// The key comes from the Authorization header or, when that is empty, from the query. The scheme
// name Bearer is matched without regard to case, and another scheme is refused even with the right
// key.
TEST(AdminPage, OnlyWithTheConfiguredKey) {
  Service service;
  ASSERT_EQ(feedback_reply(service.context, kClientForm, "127.0.0.1", 1797546350).status, 200);
  EXPECT_EQ(admin_reply(service.context, "Bearer anything", "anything", "", 1797546350).status, 403) << "no key set";
  // With no key configured an empty key must not count as equal to it, so the page stays closed.
  EXPECT_EQ(admin_reply(service.context, "", "", "", 1797546350).status, 403);
  service.context.admin_key = "k3y-of-the-maker";
  const struct {
    const char* authorization;
    const char* query_key;
    int status;
  } cases[] = {
      {"", "", 403},
      {"Bearer wrong", "", 403},
      {"Basic k3y-of-the-maker", "", 403},
      {"", "k3y-of-the-make", 403},
      {"Bearer k3y-of-the-maker", "", 200},
      {"bearer k3y-of-the-maker", "", 200},
      {"", "k3y-of-the-maker", 200},
      {"Bearer wrong", "k3y-of-the-maker", 403},  // the header, when given, is the key
  };
  for (const auto& c : cases) {
    Reply reply = admin_reply(service.context, c.authorization, c.query_key, "", 1797546350);
    EXPECT_EQ(reply.status, c.status) << c.authorization << " / " << c.query_key;
    // The stored report names Rogue, so a refusal that contained any of the page's data would be
    // caught here.
    if (reply.status == 403) EXPECT_EQ(reply.body.find("Rogue"), std::string::npos);
  }
  // The time passed in is that of the stored report, so the report falls on the last day of the 3
  // day window.
  Reply page = admin_reply(service.context, "Bearer k3y-of-the-maker", "", "3", 1797546350);
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("Windows XP"), std::string::npos);
  EXPECT_NE(page.body.find("<td class=\"name\">Rogue</td><td class=\"count\">1</td>"), std::string::npos);
  EXPECT_NE(page.body.find("last 3 days"), std::string::npos);
  // Days count detections, not reports: the single report names Rogue and Fake, which makes 2.
  EXPECT_NE(page.body.find("data-day=\"2026-12-17\" data-count=\"2\""), std::string::npos);
  // A number of days outside the accepted range, here 0 and 366, is not an error. The page falls
  // back to 14 days.
  EXPECT_NE(admin_reply(service.context, "Bearer k3y-of-the-maker", "", "0", 0).body.find("last 14 days"),
            std::string::npos);
  EXPECT_NE(admin_reply(service.context, "Bearer k3y-of-the-maker", "", "366", 0).body.find("last 14 days"),
            std::string::npos);
}

// Several refused rows sit at the edge of a range: port 65536 is one past 16 bits, 4294967296 one
// past 32 bits, and the upload limit of twenty nines does not fit in 64 bits.
TEST(Options, CommandLines) {
  const struct {
    std::vector<std::string> arguments;
    bool ok;
  } cases[] = {
      {{}, true},
      {{"--listen", "127.0.0.1:0", "--data", "d", "--version", "8.5.2"}, true},
      {{"--version-file", "v.txt", "--admin-key-file", "k"}, true},
      {{"--max-field-bytes", "1", "--max-text-bytes", "2", "--max-upload-bytes", "3", "--requests-per-minute", "4"}, true},
      {{"--data", "d", "--list", "feedback"}, true},
      {{"--list", "uploads"}, true},
      {{"--list", "other"}, false},
      {{"--version", "1", "--version-file", "v"}, false},
      {{"--listen", "127.0.0.1"}, false},
      {{"--listen", "127.0.0.1:65536"}, false},
      {{"--listen", ":80"}, false},
      {{"--listen", "127.0.0.1:8o"}, false},
      {{"--max-field-bytes", "0"}, false},
      {{"--max-field-bytes", "-1"}, false},
      {{"--max-upload-bytes", "99999999999999999999"}, false},
      {{"--requests-per-minute", "4294967296"}, false},
      {{"--version-checks-per-minute", "100", "--trusted-proxy", "10.0.0.1", "--workers", "4"}, true},
      {{"--trusted-proxy", "::1", "--header-seconds", "2", "--connections-per-address", "3"}, true},
      {{"--access-log", "-", "--error-log", "e.log", "--max-uploads-total-bytes", "1", "--max-store-bytes", "9"}, true},
      {{"--trusted-proxy", "proxy.example"}, false},
      {{"--trusted-proxy", ""}, false},
      {{"--version-checks-per-minute", "0"}, false},
      {{"--header-seconds", "0"}, false},
      {{"--workers", "3601"}, false},
      {{"--access-log", ""}, false},
      {{"--max-store-bytes", "0"}, false},
      {{"--data", ""}, false},
      {{"--data"}, false},
      {{"--database", "postgresql://ox@db/ostrivex", "--list", "feedback"}, true},
      {{"--database", "postgres:///ostrivex?host=/run/postgresql"}, true},
      {{"--database", "ostrivex.sqlite"}, false},  // SQLite is the data folder's, not a URL
      {{"--database", ""}, false},
      {{"--unknown", "1"}, false},
      {{"stray"}, false},
  };
  for (const auto& c : cases) {
    ServiceOptions options;
    // A marker to show that a refused command line leaves the caller's options as they were, even
    // when options before the bad one were fine.
    options.data_dir = "untouched";
    std::string error;
    EXPECT_EQ(parse_service_options(c.arguments, options, error), c.ok) << testing::PrintToString(c.arguments);
    // An error text is set exactly when parsing fails.
    EXPECT_EQ(error.empty(), c.ok) << error;
    if (!c.ok) EXPECT_EQ(options.data_dir, "untouched");
  }
  ServiceOptions options;
  std::string error;
  ASSERT_TRUE(parse_service_options({"--listen", "0.0.0.0:9000", "--max-text-bytes", "1024", "--list", "uploads"},
                                    options, error));
  EXPECT_EQ(options.listen_host, "0.0.0.0");
  EXPECT_EQ(options.listen_port, 9000);
  EXPECT_EQ(options.limits.max_text_bytes, 1024u);
  // Limits that are not named on the command line keep their defaults, although another limit was
  // given.
  EXPECT_EQ(options.limits.max_field_bytes, 256u);
  EXPECT_EQ(options.limits.max_long_field_bytes, 64u * 1024);
  EXPECT_EQ(options.limits.max_upload_bytes, 32u * 1024 * 1024);
  EXPECT_EQ(options.limits.requests_per_minute, 60u);
  EXPECT_EQ(options.list, ListKind::kUploads);
  ASSERT_TRUE(parse_service_options({}, options, error));
  EXPECT_EQ(options.listen_host, "127.0.0.1");
  EXPECT_EQ(options.listen_port, 8080);
  EXPECT_EQ(options.data_dir, "ostrivex-service-data");
  EXPECT_EQ(options.version, "8.5.1");
}

}  // namespace
