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
void TakeJobs(JobQueue* queue) {
  for (;;) {
    LONG index = InterlockedIncrement(&queue->next);
    if (index < 0 || static_cast<std::size_t>(index) >= queue->count) return;
    queue->job(queue->context, static_cast<std::size_t>(index));
  }
}

// A helper thread kept between calls: starting a thread costs the system a good part of a
// millisecond, and a Scan hands out work in parallel several dozen times.
struct Helper {
  HANDLE thread = nullptr;
  HANDLE wake = nullptr;  // set when `queue` holds work (or null: the helper ends)
  HANDLE done = nullptr;  // set when the helper has finished its share
  JobQueue* queue = nullptr;
};

constexpr std::size_t kMaxIdleHelpers = 16;

// The idle helpers. Guarded by a spin lock: it is held only to take or give back a few pointers,
// and needs no set-up that could fail (the program also starts on systems without newer locks).
volatile LONG idle_lock = 0;
std::vector<Helper*>* idle_helpers = nullptr;

void Lock() {
  while (InterlockedExchange(&idle_lock, 1) != 0) Sleep(0);
}

void Unlock() { InterlockedExchange(&idle_lock, 0); }

DWORD WINAPI HelperLoop(LPVOID parameter) {
  auto* helper = static_cast<Helper*>(parameter);
  for (;;) {
    WaitForSingleObject(helper->wake, INFINITE);
    JobQueue* queue = helper->queue;
    if (queue == nullptr) return 0;
    TakeJobs(queue);
    SetEvent(helper->done);
  }
}

void FreeHelper(Helper* helper) {
  if (helper->thread != nullptr) CloseHandle(helper->thread);
  if (helper->wake != nullptr) CloseHandle(helper->wake);
  if (helper->done != nullptr) CloseHandle(helper->done);
  delete helper;
}

Helper* StartHelper() {
  auto* helper = new Helper;
  helper->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  helper->done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (helper->wake != nullptr && helper->done != nullptr) {
    helper->thread = CreateThread(nullptr, 0, HelperLoop, helper, 0, nullptr);
  }
  if (helper->thread == nullptr) {
    FreeHelper(helper);
    return nullptr;
  }
  return helper;
}

// Up to `wanted` helpers: idle ones first, new ones for the rest. A thread that cannot start
// leaves its share to the others.
std::vector<Helper*> TakeHelpers(std::size_t wanted) {
  std::vector<Helper*> helpers;
  Lock();
  while (helpers.size() < wanted && idle_helpers != nullptr && !idle_helpers->empty()) {
    helpers.push_back(idle_helpers->back());
    idle_helpers->pop_back();
  }
  Unlock();
  while (helpers.size() < wanted) {
    Helper* helper = StartHelper();
    if (helper == nullptr) break;
    helpers.push_back(helper);
  }
  return helpers;
}

void GiveBack(const std::vector<Helper*>& helpers) {
  std::vector<Helper*> surplus;
  Lock();
  if (idle_helpers == nullptr) idle_helpers = new std::vector<Helper*>;
  for (Helper* helper : helpers) {
    if (idle_helpers->size() < kMaxIdleHelpers) {
      idle_helpers->push_back(helper);
    } else {
      surplus.push_back(helper);
    }
  }
  Unlock();
  for (Helper* helper : surplus) {
    helper->queue = nullptr;
    SetEvent(helper->wake);
    WaitForSingleObject(helper->thread, INFINITE);
    FreeHelper(helper);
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
  // Helpers busy with another call (a job may itself run jobs in parallel) are never waited for:
  // this call takes idle ones or starts its own.
  const std::vector<Helper*> helpers = threads > 1 ? TakeHelpers(threads - 1) : std::vector<Helper*>();
  for (Helper* helper : helpers) {
    helper->queue = &queue;
    SetEvent(helper->wake);
  }
  TakeJobs(&queue);
  for (Helper* helper : helpers) WaitForSingleObject(helper->done, INFINITE);
  GiveBack(helpers);
}
