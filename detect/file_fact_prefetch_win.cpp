#include "detect/file_fact_prefetch_win.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <unordered_set>

#include "db/signature_lookups.h"
#include "detect/file_fact_cache.h"
#include "detect/pe_image.h"
#include "platform/md5.h"
#include "platform/text.h"

namespace {

constexpr DWORD kMaxThreads = 4;

struct PrefetchJob {
  std::wstring path;
  FileStamp stamp;  // the file as it was when the job was made
  std::wstring md5;
  bool scan_hit = false;
  std::wstring scan_name;
};

struct PrefetchWork {
  std::vector<PrefetchJob>* jobs = nullptr;
  const SignatureList* signatures = nullptr;
  volatile LONG next = -1;
};

// Each thread takes the next job until none is left; a job touches only its own slot.
DWORD WINAPI RunJobs(LPVOID parameter) {
  auto* work = static_cast<PrefetchWork*>(parameter);
  for (;;) {
    LONG index = InterlockedIncrement(&work->next);
    if (index < 0 || static_cast<std::size_t>(index) >= work->jobs->size()) return 0;
    PrefetchJob& job = (*work->jobs)[static_cast<std::size_t>(index)];
    job.md5 = file_md5_hex(job.path);
    job.scan_hit = scan_pe_for_signature(job.path, *work->signatures, job.scan_name, nullptr);
  }
}

DWORD ProcessorCount() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors;
}

}  // namespace

void PrefetchFileFacts(const ClassifyContext& context, const std::vector<FileRecord>& files, ClassifyMode mode) {
  if (context.file_cache == nullptr || context.facts == nullptr || context.facts->stamp == nullptr) return;
  const DWORD processors = ProcessorCount();
  if (processors < 2) return;
  std::vector<PrefetchJob> jobs;
  std::unordered_set<std::wstring> seen;
  for (const FileRecord& file : files) {
    if (file.path.empty() || !seen.insert(to_lower(file.path)).second) continue;
    FileContentFacts* facts = file_content_facts(context.file_cache, context.facts->stamp, file.path);
    if (facts == nullptr || (facts->md5_known && facts->scan_known)) continue;
    if (!chain_reads_content(context, file.name, file.path, mode)) continue;
    PrefetchJob job;
    job.path = file.path;
    job.stamp = facts->stamp;
    jobs.push_back(job);
  }
  if (jobs.size() < 2) return;
  PrefetchWork work;
  work.jobs = &jobs;
  work.signatures = &context.lists->signatures;
  const DWORD helpers = std::min<DWORD>(std::min(processors, kMaxThreads), static_cast<DWORD>(jobs.size())) - 1;
  std::vector<HANDLE> threads;
  for (DWORD i = 0; i < helpers; ++i) {
    HANDLE thread = CreateThread(nullptr, 0, RunJobs, &work, 0, nullptr);
    if (thread != nullptr) threads.push_back(thread);
  }
  RunJobs(&work);
  for (HANDLE thread : threads) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  // The cache is the main thread's alone: the answers go in only now. A file that changed in the
  // meantime has a new stamp, and the chain then asks it again.
  for (const PrefetchJob& job : jobs) {
    FileContentFacts* facts = file_content_facts(context.file_cache, context.facts->stamp, job.path);
    if (facts == nullptr || !(facts->stamp == job.stamp)) continue;
    if (!facts->md5_known && !job.md5.empty()) {
      facts->md5_known = true;
      facts->md5 = job.md5;
    }
    if (!facts->scan_known) {
      facts->scan_known = true;
      facts->scan_hit = job.scan_hit;
      facts->scan_name = job.scan_hit ? job.scan_name : L"";
    }
  }
}
