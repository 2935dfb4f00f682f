#pragma once
// The maker's page: server-rendered HTML without script. Every text that came from a report or an
// upload is HTML-escaped here, since senders choose it.
#include <cstdint>
#include <string>
#include <vector>

#include "service/detections.h"
#include "service/storage.h"

struct AdminPageData {
  std::string now;                       // when the page was made, "2026-12-17T22:45:50Z"
  int days = 14;                         // the window of the counts and the plot
  std::vector<FeedbackRecord> latest;    // newest first; `text` holds at least the excerpt
  DetectionSummary detections;
  std::int64_t upload_count = 0;
  std::vector<UploadRecord> uploads;     // newest first
};

// Reports' texts on the page are cut to this many characters (an excerpt); the page needs one more
// to tell that there were more.
constexpr std::size_t kExcerptChars = 160;

std::string render_admin_page(const AdminPageData& data);
