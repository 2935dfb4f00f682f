#pragma once
// What the maker's page counts: the families named in the reports' INFECTION fields over the last
// days, and the detections of each day.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The family names of an INFECTION field, each once, in their first order: "A|B||A| " -> "A", "B"
// (spaces and tabs around a name dropped, empty names skipped, as a report with a missing family ends in "|").
std::vector<std::string> family_names_of(std::string_view infection);

struct FamilyCount {
  std::string name;
  std::int64_t reports = 0;  // reports that named it
};

struct DayCount {
  std::string day;  // "2026-12-17"
  std::int64_t detections = 0;  // family names counted that day, each report's names once
};

struct DetectionSummary {
  std::vector<FamilyCount> families;  // most often first, then by name
  std::vector<DayCount> days;         // one per day of the window, oldest first, also the empty ones
};

// How many reports of one day named one family: what the store keeps up to date on every insert,
// so that the page reads a few rows per day instead of every report of its window.
struct FamilyDayCount {
  std::string day;  // "2026-12-17"
  std::string family;
  std::int64_t reports = 0;
};

// The summary of the days `days` (oldest first, as made by days_ending) from such counts; a count
// of a day outside the window counts nowhere.
DetectionSummary summarise_family_days(const std::vector<FamilyDayCount>& counts, const std::vector<std::string>& days);

// Counts the reports given as (time, infection) pairs into the days `days` (oldest first, as made
// by days_ending); a report whose day is outside the window counts nowhere.
struct ReportFamilies {
  std::string time;  // "2026-12-17T22:45:50Z"
  std::string infection;
};
DetectionSummary summarise_detections(const std::vector<ReportFamilies>& reports, const std::vector<std::string>& days);

// The `count` days ending with the day of `unix_seconds` (UTC), oldest first.
std::vector<std::string> days_ending(std::int64_t unix_seconds, int count);

// "2026-12-17T22:45:50Z" for a time in seconds since 1970 (UTC).
std::string utc_time_text(std::int64_t unix_seconds);

// An SVG bar chart of the days' detections, drawn for a page without script: one <rect
// class="day"> per day carrying data-day and data-count, with its count written above it and a
// <title> for the pointer; the highest bar is the plot's full height.
std::string svg_day_plot(const std::vector<DayCount>& days);
