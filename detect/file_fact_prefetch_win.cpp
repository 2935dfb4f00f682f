#include "detect/file_fact_prefetch_win.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <unordered_map>

#include "db/signature_lookups.h"
#include "detect/file_fact_cache.h"
#include "detect/pe_image.h"
#include "platform/md5.h"
#include "platform/parallel_jobs_win.h"
#include "platform/text.h"

namespace {

constexpr unsigned kMaxThreads = 4;

struct PrefetchJob {
  std::wstring path;
  FileStamp stamp;  // the file as it was when the job was made
  bool wants_content = true;  // its digest or byte-signature answer is not known yet
  bool wants_trust = false;
  std::wstring md5;
  bool scan_hit = false;
  std::wstring scan_name;
  bool trusted = false;
  std::wstring signer;
};

// One of a job's two reads: the digest and byte signatures, or the signature trust.
struct PrefetchTask {
  std::size_t job = 0;
  bool trust = false;
};

}  // namespace

void PrefetchFileFacts(const ClassifyContext& context, const std::vector<std::vector<FileRecord>>& entries,
                       ClassifyMode mode, std::int32_t category) {
  PrefetchFileFacts(context, entries, mode, std::vector<std::int32_t>(entries.size(), category));
}

void PrefetchFileFacts(const ClassifyContext& context, const std::vector<std::vector<FileRecord>>& entries,
                       ClassifyMode mode, const std::vector<std::int32_t>& categories) {
  if (context.file_cache == nullptr || context.facts == nullptr || context.facts->stamp == nullptr) return;
  if (ProcessorCount() < 2) return;
  std::vector<PrefetchJob> jobs;
  std::unordered_map<std::wstring, std::size_t> queued;  // the job of each path, by lower-case path
  for (std::size_t entry = 0; entry < entries.size(); ++entry) {
    const std::vector<FileRecord>& files = entries[entry];
    const std::int32_t category = entry < categories.size() ? categories[entry] : -1;
    ClassifyMode file_mode = mode;
    for (const FileRecord& file : files) {
      const ClassifyMode this_mode = file_mode;
      if (mode == kClassifyRegistryFile && equal_ignoring_case(file.name, L"rundll32.exe")) {
        file_mode = kClassifyRunDllTarget;
      }
      if (file.path.empty()) continue;
      FileContentFacts* facts = file_content_facts(context.file_cache, context.facts->stamp, file.path);
      if (facts == nullptr) continue;
      // Trust is asked only by the rules that judge a file by name or folder: checking it reads
      // the whole file again, so only for those files.
      const bool wants_trust = !facts->trust_known && context.facts->signature != nullptr &&
                               chain_may_ask_trust(context, file.name, file.path, this_mode, category);
      if (facts->md5_known && facts->scan_known && !wants_trust) continue;
      if (!chain_reads_content(context, file.name, file.path, this_mode)) continue;
      auto [known, added] = queued.emplace(to_lower(file.path), jobs.size());
      if (!added) {
        // Named again, perhaps as what rundll32 runs: its one job learns all that is asked.
        jobs[known->second].wants_trust = jobs[known->second].wants_trust || wants_trust;
        continue;
      }
      PrefetchJob job;
      job.path = file.path;
      job.stamp = facts->stamp;
      job.wants_content = !facts->md5_known || !facts->scan_known;
      job.wants_trust = wants_trust;
      jobs.push_back(job);
    }
  }
  // A file's digest and its signature trust each read the whole file: as two tasks they run on
  // two threads at once, and the largest files start first, so that one big file met late does
  // not keep the step waiting long after every other file is done.
  std::vector<PrefetchTask> tasks;
  for (std::size_t index = 0; index < jobs.size(); ++index) {
    if (jobs[index].wants_content) tasks.push_back({index, false});
    if (jobs[index].wants_trust) tasks.push_back({index, true});
  }
  if (tasks.size() < 2) return;
  std::stable_sort(tasks.begin(), tasks.end(), [&jobs](const PrefetchTask& a, const PrefetchTask& b) {
    return jobs[a.job].stamp.size > jobs[b.job].stamp.size;
  });
  const SignatureList& signatures = context.lists->signatures;
  const FileFacts& system = *context.facts;
  auto learn = [&jobs, &tasks, &signatures, &system](std::size_t index) {
    const PrefetchTask& task = tasks[index];
    PrefetchJob& job = jobs[task.job];
    if (task.trust) {
      job.trusted = system.signature(job.path, job.signer);
      return;
    }
    job.md5 = file_md5_hex(job.path);
    job.scan_hit = scan_pe_for_signature(job.path, signatures, job.scan_name, nullptr);
  };
  ForEachInParallel(tasks.size(), kMaxThreads, learn);
  // The cache is the calling thread's alone: the answers go in only now. A file that changed in the
  // meantime has a new stamp, and the chain then asks it again.
  for (const PrefetchJob& job : jobs) {
    FileContentFacts* facts = file_content_facts(context.file_cache, context.facts->stamp, job.path);
    if (facts == nullptr || !(facts->stamp == job.stamp)) continue;
    if (!facts->md5_known && !job.md5.empty()) {
      facts->md5_known = true;
      facts->md5 = job.md5;
    }
    if (!facts->scan_known && job.wants_content) {
      facts->scan_known = true;
      facts->scan_hit = job.scan_hit;
      facts->scan_name = job.scan_hit ? job.scan_name : L"";
    }
    if (job.wants_trust && !facts->trust_known) {
      facts->trust_known = true;
      facts->trusted = job.trusted;
      facts->signer = job.trusted ? job.signer : L"";
    }
  }
}
