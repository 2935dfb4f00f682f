// The maker's page and the --list output: escaping of senders' texts, the family counts, the plot
// and the access check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/admin_access.h"
#include "service/admin_page.h"
#include "service/detections.h"
#include "service/text_escape.h"

namespace {

// Moves on by one character after each match, so overlapping matches count as well: "aa" is found
// twice in "aaa". The markup searched for below cannot overlap itself.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(Escaping, HtmlAndJson) {
  EXPECT_EQ(html_escape("<script>alert('x')</script> & \"q\""),
            "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;q&quot;");
  EXPECT_EQ(html_escape("\xC3\x89\xD0\x96"), "\xC3\x89\xD0\x96");
  // Control characters come out in the four-digit form, newline and tab included, and the slash is
  // left as it is.
  EXPECT_EQ(json_string("a\"b\\c/\n\t\x01\x1f"), "\"a\\\"b\\\\c/\\u000a\\u0009\\u0001\\u001f\"");
  // The explicit length keeps the NUL, which would otherwise end the literal and give an empty
  // string.
  EXPECT_EQ(json_string(std::string("\0", 1)), "\"\\u0000\"");
  EXPECT_EQ(json_string("\xD0\x96\xF0\x9F\x98\x80"), "\"\xD0\x96\xF0\x9F\x98\x80\"");
  // Bytes that are no UTF-8 (a lone continuation, a cut sequence, an overlong "/", an encoded
  // surrogate, a code above U+10FFFF) come out as U+FFFD, one per byte that starts nothing.
  const struct {
    std::string in;
    std::string json;
  } broken[] = {
      {"\x80", "\"\xEF\xBF\xBD\""},
      {"a\xD0", "\"a\xEF\xBF\xBD\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  // Replacing byte by byte means ED A0 80 gives three U+FFFD: A0 cannot follow ED, and neither A0
  // nor 80 can start a character.
  for (const auto& c : broken) EXPECT_EQ(json_string(c.in), c.json);
  EXPECT_EQ(html_escape("<\x80"), "&lt;\xEF\xBF\xBD");
}

// The limit counts characters, not bytes: three two-byte letters cut at 2 keep four bytes, and no
// character is split. The dots come on top of the limit and appear only when something was cut.
TEST(Escaping, ExcerptsCountCharacters) {
  EXPECT_EQ(utf8_excerpt("abc", 3), "abc");
  EXPECT_EQ(utf8_excerpt("abcd", 3), "abc...");
  EXPECT_EQ(utf8_excerpt("\xD0\x96\xD0\x96\xD0\x96", 2), "\xD0\x96\xD0\x96...");
  EXPECT_EQ(utf8_excerpt("", 0), "");
}

TEST(Detections, FamilyNamesOfAnInfectionField) {
  EXPECT_EQ(family_names_of("Rogue|Fake"), (std::vector<std::string>{"Rogue", "Fake"}));
  // Empty pieces, a piece of spaces and the second A are dropped, and the rest keep the order in
  // which they first appear.
  EXPECT_EQ(family_names_of("A|B||A| "), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(family_names_of("Rogue|"), (std::vector<std::string>{"Rogue"}));
  EXPECT_TRUE(family_names_of("").empty());
  EXPECT_TRUE(family_names_of("|||").empty());
}

TEST(Detections, CountsPerFamilyAndDayInTheWindow) {
  // The given moment's own day is the last of the three, and the oldest comes first.
  const std::vector<std::string> days = days_ending(1797546350, 3);  // 2026-12-17T22:25:50Z
  ASSERT_EQ(days, (std::vector<std::string>{"2026-12-15", "2026-12-16", "2026-12-17"}));
  const std::vector<ReportFamilies> reports = {
      {"2026-12-14T23:59:59Z", "Old"},  // before the window
      {"2026-12-15T00:00:00Z", "Rogue|Fake"},
      {"2026-12-15T12:00:00Z", "Rogue|Rogue"},  // a report counts a family once
      {"2026-12-17T08:00:00Z", "Fake|Zeta"},
      {"2026-12-17T09:00:00Z", ""},
      {"2026-12-18T00:00:00Z", "Future"},  // after it
  };
  const DetectionSummary summary = summarise_detections(reports, days);
  // Old and Future are one second outside the window on either side and must not appear even with
  // a count of zero.
  ASSERT_EQ(summary.families.size(), 3u);
  EXPECT_EQ(summary.families[0].name, "Fake");  // a tie goes by name
  EXPECT_EQ(summary.families[0].reports, 2);
  EXPECT_EQ(summary.families[1].name, "Rogue");
  EXPECT_EQ(summary.families[1].reports, 2);
  EXPECT_EQ(summary.families[2].name, "Zeta");
  EXPECT_EQ(summary.families[2].reports, 1);
  ASSERT_EQ(summary.days.size(), 3u);
  // Rogue and Fake from the first report, and Rogue once from the second: 2 + 1 = 3.
  EXPECT_EQ(summary.days[0].detections, 3);
  // A day without reports keeps its entry, so the plot gets a bar for each day of the window.
  EXPECT_EQ(summary.days[1].detections, 0);
  EXPECT_EQ(summary.days[2].detections, 2);
}

TEST(Detections, TimesAndDaysInUtc) {
  EXPECT_EQ(utc_time_text(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(utc_time_text(1797546350), "2026-12-17T22:25:50Z");
  // 2000 is a leap year although it is divisible by 100, since it is also divisible by 400.
  EXPECT_EQ(utc_time_text(951782400), "2000-02-29T00:00:00Z");
  EXPECT_EQ(days_ending(951782400, 2), (std::vector<std::string>{"2000-02-28", "2000-02-29"}));
  EXPECT_EQ(days_ending(0, 1), (std::vector<std::string>{"1970-01-01"}));
}

TEST(SvgPlot, OneBarPerDayScaledToTheHighest) {
  const std::vector<DayCount> days = {{"2026-12-15", 4}, {"2026-12-16", 0}, {"2026-12-17", 2}};
  const std::string svg = svg_day_plot(days);
  // rfind from position 0 can match only at the very start, so this asks whether the text begins
  // with the tag.
  EXPECT_EQ(svg.rfind("<svg ", 0), 0u);
  EXPECT_EQ(count_of(svg, "<rect "), 3u);
  EXPECT_EQ(count_of(svg, "</svg>"), 1u);
  EXPECT_NE(svg.find("data-day=\"2026-12-15\" data-count=\"4\""), std::string::npos);
  EXPECT_NE(svg.find("data-day=\"2026-12-16\" data-count=\"0\""), std::string::npos);
  EXPECT_NE(svg.find("data-day=\"2026-12-17\" data-count=\"2\""), std::string::npos);
  // Heights are count / highest * 160, so with a highest count of 4 the 2 gives 80. The patterns
  // run on to "fill" so that only a height directly before that attribute matches.
  EXPECT_NE(svg.find("height=\"160\" fill"), std::string::npos);  // the highest: full height
  EXPECT_NE(svg.find("height=\"80\" fill"), std::string::npos);   // half of it
  EXPECT_NE(svg.find("height=\"0\" fill"), std::string::npos);
  EXPECT_NE(svg.find("<title>2026-12-15: 4</title>"), std::string::npos);
  // No detections at all: flat bars, no division by zero.
  const std::string empty = svg_day_plot({{"2026-12-17", 0}});
  EXPECT_EQ(count_of(empty, "height=\"0\" fill"), 1u);
}

TEST(AdminPage, EverySendersTextIsEscaped) {
  // Each field that comes from a sender gets markup or a quote of its own, so one that is written
  // out raw can be told from the others.
  AdminPageData data;
  data.now = "2026-12-17T22:45:50Z";
  data.days = 7;
  FeedbackRecord report;
  report.id = 3;
  report.time = "2026-12-17T22:00:00Z";
  report.os = "<b>Windows XP</b>";
  report.bits = "32 bits\"";
  report.ver = "8.5.1<";
  report.infection = "Rogue<img src=x onerror=alert(1)>|Fake";
  report.text = "<script>alert(1)</script>" + std::string(300, 'x');
  data.latest.push_back(report);
  data.detections.families = {{"<i>Rogue</i>", 5}};
  data.detections.days = {{"2026-12-17", 5}};
  UploadRecord upload;
  upload.stored_name = "upload-0.bin";
  upload.client_filename = "C:\\<evil>\\debug.log";
  upload.email = "\"><script>x</script>";
  data.uploads.push_back(upload);
  data.upload_count = 1;
  const std::string html = render_admin_page(data);
  // The whole page is searched, so its own markup cannot use these tags either: a <b> or <script>
  // added to the template fails here.
  for (const char* raw : {"<script", "<b>", "<img", "<i>", "<evil>"}) {
    EXPECT_EQ(html.find(raw), std::string::npos) << raw;
  }
  // The 25 characters of the script element come first in the text, so they survive the excerpt's
  // cut and must show up escaped.
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(html.find("&lt;b&gt;Windows XP&lt;/b&gt; (32 bits&quot;)"), std::string::npos);
  EXPECT_NE(html.find("Rogue&lt;img src=x onerror=alert(1)&gt;|Fake"), std::string::npos);
  EXPECT_NE(html.find("&lt;i&gt;Rogue&lt;/i&gt;</td><td class=\"count\">5"), std::string::npos);
  // The excerpt is cut.
  EXPECT_EQ(html.find(std::string(300, 'x')), std::string::npos);
  // The heading takes its number from data.days, while the plot draws one bar for each entry of
  // detections.days, here a single one.
  EXPECT_NE(html.find("last 7 days"), std::string::npos);
  EXPECT_NE(html.find("<span id=\"upload-count\">1</span>"), std::string::npos);
  EXPECT_EQ(count_of(html, "<rect "), 1u);
}

TEST(AdminAccess, KeysAndHeaders) {
  EXPECT_TRUE(keys_match("s3cret-key", "s3cret-key"));
  // Nothing, one character short, one too many, another case and another last character: a prefix
  // or a match without regard to case is not enough.
  for (const char* wrong : {"", "s3cret-ke", "s3cret-key2", "S3cret-key", "s3cret-kez"}) {
    EXPECT_FALSE(keys_match(wrong, "s3cret-key")) << wrong;
  }
  // The length of 11 includes the NUL, so a comparison that stops there would take this for the
  // right key.
  EXPECT_FALSE(keys_match(std::string("s3cret-key\0", 11), "s3cret-key"));
  EXPECT_FALSE(keys_match("", ""));  // no key configured: nothing opens the page
  EXPECT_FALSE(keys_match("anything", ""));
  EXPECT_EQ(bearer_key_of("Bearer abc"), "abc");
  // The scheme matches in any case, and the spaces around the key are dropped.
  EXPECT_EQ(bearer_key_of("bearer  abc "), "abc");
  EXPECT_EQ(bearer_key_of("Basic abc"), "");
  // A header without a key gives an empty one, which keys_match refuses even when the configured
  // key is empty too.
  EXPECT_EQ(bearer_key_of("Bearer"), "");
  EXPECT_EQ(bearer_key_of(""), "");
  EXPECT_EQ(admin_key_from_file_text("  k3y \r\nsecond line"), "k3y");
  EXPECT_EQ(admin_key_from_file_text("k3y"), "k3y");
  // Only the first line counts. A file that starts with a blank line gives an empty key, and with
  // that keys_match refuses every request instead of letting it in.
  EXPECT_EQ(admin_key_from_file_text("\nk3y"), "");
  EXPECT_EQ(admin_key_from_file_text(""), "");
}

}  // namespace
