/*
 * Turns the INFECTION fields of reports into counts per family and per day, and draws the daily
 * counts as an SVG. Two routes lead to one summary: raw reports are split into names and grouped
 * by day and family, then join the path of counts that came already grouped. Days are matched as
 * plain text, so the window's entries must have the same form as the first ten characters of a
 * report's time. Nothing is kept between calls.
 */
#include "service/detections.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

#include "service/ascii_text.h"
#include "service/text_escape.h"

std::vector<std::string> family_names_of(std::string_view infection) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // The "<=" allows a last round at the very end, where the piece is empty. "A|" gives "A", then
  // with start 2 an empty piece that is skipped, and start 3 ends the loop; an empty field takes
  // one such round.
  while (start <= infection.size()) {
    std::size_t end = infection.find('|', start);
    if (end == std::string_view::npos) end = infection.size();
    std::string_view name = trim_blanks(infection.substr(start, end - start));
    // Moved on before the skip below, or an empty or repeated name would loop forever.
    start = end + 1;
    if (name.empty() || std::find(names.begin(), names.end(), name) != names.end()) continue;
    names.emplace_back(name);
  }
  return names;
}

DetectionSummary summarise_detections(const std::vector<ReportFamilies>& reports, const std::vector<std::string>& days) {
  std::map<std::pair<std::string, std::string>, std::int64_t> counted;
  for (const ReportFamilies& report : reports) {
    // As a report's names come without repeats, one report adds at most 1 to each pair of day and
    // family. "2026-12-17T22:45:50Z" is counted under "2026-12-17".
    for (const std::string& name : family_names_of(report.infection)) ++counted[{report.time.substr(0, 10), name}];
  }
  std::vector<FamilyDayCount> counts;
  for (const auto& [key, reports_of_day] : counted) counts.push_back({key.first, key.second, reports_of_day});
  return summarise_family_days(counts, days);
}

DetectionSummary summarise_family_days(const std::vector<FamilyDayCount>& counts, const std::vector<std::string>& days) {
  DetectionSummary summary;
  std::map<std::string, std::size_t> day_index;
  for (const std::string& day : days) {
    // The index is the size before the push, so this line must come first. Should a day be listed
    // twice, the first entry takes its counts and the second stays at zero.
    day_index.emplace(day, summary.days.size());
    summary.days.push_back({day, 0});
  }
  std::map<std::string, std::int64_t> per_family;
  for (const FamilyDayCount& count : counts) {
    auto day = day_index.find(count.day);
    // Skipped before either total is touched, so the families and the days cover the same window.
    if (day == day_index.end()) continue;
    per_family[count.family] += count.reports;
    summary.days[day->second].detections += count.reports;
  }
  for (const auto& [name, count] : per_family) summary.families.push_back({name, count});
  // The map hands the families over in name order, and a stable sort keeps that order among equal
  // counts.
  std::stable_sort(summary.families.begin(), summary.families.end(),
                   [](const FamilyCount& a, const FamilyCount& b) { return a.reports > b.reports; });
  return summary;
}

std::vector<std::string> days_ending(std::int64_t unix_seconds, int count) {
  using namespace std::chrono;
  // Rounds down to midnight also before 1970: -1 is 1969-12-31, where plain truncation would give
  // 1970-01-01.
  const sys_days last = floor<days>(sys_seconds(seconds(unix_seconds)));
  std::vector<std::string> out;
  // A count of 3 goes 2, 1, 0 days back; zero or less gives an empty list.
  for (int back = count - 1; back >= 0; --back) {
    const year_month_day date(last - days(back));
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    out.emplace_back(text);
  }
  return out;
}

std::string utc_time_text(std::int64_t unix_seconds) {
  using namespace std::chrono;
  const sys_seconds when{seconds(unix_seconds)};
  const sys_days day = floor<days>(when);
  const year_month_day date(day);
  // The time since midnight, never negative because the day was rounded down: 81950 seconds give
  // 22:45:50.
  const hh_mm_ss<seconds> clock(when - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

std::string svg_day_plot(const std::vector<DayCount>& days) {
  constexpr int kBarWidth = 24;
  constexpr int kGap = 6;
  constexpr int kPlotHeight = 160;
  constexpr int kTop = 20;     // room for the count above the highest bar
  constexpr int kBottom = 40;  // room for the dates
  // Stays zero for no days or only empty ones, which the bar's height checks before dividing by
  // it.
  std::int64_t highest = 0;
  for (const DayCount& day : days) highest = std::max(highest, day.detections);
  // One gap before each bar and one after the last: 14 days take 14 * 30 + 6 = 426.
  const int width = static_cast<int>(days.size()) * (kBarWidth + kGap) + kGap;
  const int height = kTop + kPlotHeight + kBottom;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"plot\" width=\"" + std::to_string(width) +
                    "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " +
                    std::to_string(height) + "\" role=\"img\" aria-label=\"Detections per day\">";
  const int base = kTop + kPlotHeight;
  svg += "<line x1=\"0\" y1=\"" + std::to_string(base) + "\" x2=\"" + std::to_string(width) + "\" y2=\"" +
         std::to_string(base) + "\" stroke=\"#444\"/>";
  int x = kGap;
  for (const DayCount& day : days) {
    // Multiplied before dividing, as the other order would round nearly every bar to zero. With a
    // highest of 8, a day of 3 gets 3 * 160 / 8 = 60. The result is rounded down, so 1 beside 200
    // has no visible bar, only its number.
    const int bar = highest == 0 ? 0 : static_cast<int>(day.detections * kPlotHeight / highest);
    const std::string name = html_escape(day.day);
    const std::string count = std::to_string(day.detections);
    // SVG's y grows downwards, so a bar hangs from base - bar: one of 60 starts at 120 and ends at
    // 180.
    svg += "<rect class=\"day\" data-day=\"" + name + "\" data-count=\"" + count + "\" x=\"" + std::to_string(x) +
           "\" y=\"" + std::to_string(base - bar) + "\" width=\"" + std::to_string(kBarWidth) + "\" height=\"" +
           std::to_string(bar) + "\" fill=\"#b03a2e\"><title>" + name + ": " + count + "</title></rect>";
    svg += "<text x=\"" + std::to_string(x + kBarWidth / 2) + "\" y=\"" + std::to_string(base - bar - 4) +
           "\" font-size=\"10\" text-anchor=\"middle\">" + count + "</text>";
    // The month and day under the bar, turned so that two weeks fit.
    const std::string label = name.size() >= 10 ? name.substr(5) : name;
    // The text ends at the point it is turned around, so the label runs up to the bar's middle
    // from the lower left.
    svg += "<text x=\"" + std::to_string(x + kBarWidth / 2) + "\" y=\"" + std::to_string(base + 12) +
           "\" font-size=\"9\" text-anchor=\"end\" transform=\"rotate(-45 " + std::to_string(x + kBarWidth / 2) + " " +
           std::to_string(base + 12) + ")\">" + label + "</text>";
    x += kBarWidth + kGap;
  }
  svg += "</svg>";
  return svg;
}
