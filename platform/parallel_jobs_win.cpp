#include "platform/parallel_jobs_win.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace {

struct JobQueue {
  std::size_t count = 0;
  void (*job)(void*, std::size_t) = nullptr;
  void* context = nullptr;
  volatile LONG next = -1;
};

// Each thread takes the next index until none is left.
DWORD WINAPI TakeJobs(LPVOID parameter) {
  auto* queue = static_cast<JobQueue*>(parameter);
  for (;;) {
    LONG index = InterlockedIncrement(&queue->next);
    if (index < 0 || static_cast<std::size_t>(index) >= queue->count) return 0;
    queue->job(queue->context, static_cast<std::size_t>(index));
  }
}

}  // namespace

unsigned ProcessorCount() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors;
}

void RunJobsInParallel(std::size_t count, unsigned max_threads, void (*job)(void* context, std::size_t index),
                       void* context) {
  JobQueue queue;
  queue.count = std::min<std::size_t>(count, 0x7fffffff);
  queue.job = job;
  queue.context = context;
  std::size_t threads = ProcessorCount() < 2 ? 1 : std::min<std::size_t>(std::max(max_threads, 1u), queue.count);
  std::vector<HANDLE> helpers;
  for (std::size_t i = 1; i < threads; ++i) {
    HANDLE thread = CreateThread(nullptr, 0, TakeJobs, &queue, 0, nullptr);
    // A thread that cannot start leaves its share to the others.
    if (thread != nullptr) helpers.push_back(thread);
  }
  TakeJobs(&queue);
  for (HANDLE thread : helpers) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
}
