/*
 * Builds the whole admin page as one string from data the caller has already gathered. The
 * sections follow in order: latest reports, family counts, the daily plot and the waiting uploads.
 * Text fields pass through html_escape, directly or by way of cell, while numbers are written as
 * they are. Each table shows a placeholder row when its list is empty.
 */
#include "service/admin_page.h"

#include "service/text_escape.h"

namespace {

constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:1.5em;color:#222}"
    "table{border-collapse:collapse;margin-bottom:1.5em}"
    "td,th{border:1px solid #bbb;padding:.25em .5em;text-align:left;vertical-align:top}"
    "td.excerpt{font-family:monospace;white-space:pre-wrap;max-width:50em}";

// Takes plain text, not markup: tags passed in here would show up as text on the page.
std::string cell(const std::string& text) { return "<td>" + html_escape(text) + "</td>"; }

}  // namespace

std::string render_admin_page(const AdminPageData& data) {
  const std::string days = std::to_string(data.days);
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<title>Ostrivex service</title><style>";
  html += kStyle;
  html += "</style></head><body>\n<h1>Ostrivex service</h1>\n<p>As of <span id=\"now\">" + html_escape(data.now) +
          "</span>.</p>\n";

  html += "<h2>Latest feedback reports</h2>\n<table id=\"latest\"><tr><th>Time</th><th>OS</th><th>Version</th>"
          "<th>Families</th><th>Report</th></tr>\n";
  for (const FeedbackRecord& report : data.latest) {
    // The excerpt is cut before it is escaped; the other way round, the cut could split an entity
    // such as &lt; in two. The bits are added in brackets only when the report has them.
    html += "<tr class=\"report\" data-id=\"" + std::to_string(report.id) + "\">" + cell(report.time) +
            cell(report.os + (report.bits.empty() ? "" : " (" + report.bits + ")")) + cell(report.ver) +
            cell(report.infection) + "<td class=\"excerpt\">" + html_escape(utf8_excerpt(report.text, kExcerptChars)) +
            "</td></tr>\n";
  }
  // The colspan has to match the number of header columns above, five here and six in the uploads
  // table.
  if (data.latest.empty()) html += "<tr><td colspan=\"5\">No reports yet.</td></tr>\n";
  html += "</table>\n";

  html += "<h2>Families most often detected in the last " + days + " days</h2>\n"
          "<table id=\"families\"><tr><th>Family</th><th>Reports</th></tr>\n";
  for (const FamilyCount& family : data.detections.families) {
    html += "<tr class=\"family\"><td class=\"name\">" + html_escape(family.name) + "</td><td class=\"count\">" +
            std::to_string(family.reports) + "</td></tr>\n";
  }
  if (data.detections.families.empty()) html += "<tr><td colspan=\"2\">None.</td></tr>\n";
  html += "</table>\n";

  // The plot is inserted as markup, since escaping would show its source instead of the drawing.
  html += "<h2>Detections per day</h2>\n<div id=\"plot\">" + svg_day_plot(data.detections.days) + "</div>\n";

  // The count is a field of its own, not the length of the list below, so the two may differ.
  html += "<h2>Uploads waiting: <span id=\"upload-count\">" + std::to_string(data.upload_count) + "</span></h2>\n"
          "<table id=\"uploads\"><tr><th>Time</th><th>Stored as</th><th>Sender's file name</th><th>E-mail</th>"
          "<th>Bytes</th><th>MD5</th></tr>\n";
  for (const UploadRecord& upload : data.uploads) {
    html += "<tr class=\"upload\" data-id=\"" + std::to_string(upload.id) + "\">" + cell(upload.time) +
            cell(upload.stored_name) + cell(upload.client_filename) + cell(upload.email) +
            "<td>" + std::to_string(upload.size) + "</td>" + cell(upload.digest) + "</tr>\n";
  }
  if (data.uploads.empty()) html += "<tr><td colspan=\"6\">None.</td></tr>\n";
  html += "</table>\n</body></html>\n";
  return html;
}
