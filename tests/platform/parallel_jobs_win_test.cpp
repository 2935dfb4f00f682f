// The job runner: every index runs exactly once, on more than one thread when there are several
// processors, and nothing runs for no jobs; its helper threads are kept and used again, a job may
// itself run jobs in parallel, and several threads may hand out work at once.
#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <vector>

#include "platform/parallel_jobs_win.h"

namespace {

TEST(ParallelJobs, EveryIndexRunsOnce) {
  for (std::size_t count : {0u, 1u, 2u, 7u, 1000u}) {
    for (unsigned threads : {1u, 4u}) {
      std::vector<LONG> runs(count, 0);
      std::vector<DWORD> thread_of(count, 0);
      auto job = [&](std::size_t index) {
        InterlockedIncrement(&runs[index]);
        thread_of[index] = GetCurrentThreadId();
        Sleep(index % 50 == 0 ? 1 : 0);
      };
      ForEachInParallel(count, threads, job);
      for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i], 1) << count << " jobs, index " << i;
      std::set<DWORD> used(thread_of.begin(), thread_of.end());
      if (threads == 1) {
        EXPECT_LE(used.size(), 1u) << count;
      }
      SYSTEM_INFO info;
      GetSystemInfo(&info);
      if (threads == 4 && count == 1000 && info.dwNumberOfProcessors >= 2) {
        EXPECT_GT(used.size(), 1u);
      }
    }
  }
}

bool SeveralProcessors() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors >= 2;
}

// The threads that ran a call's jobs, each job waiting a little so that every helper takes some.
std::set<DWORD> ThreadsOfOneCall() {
  std::vector<DWORD> thread_of(64, 0);
  auto job = [&](std::size_t index) {
    thread_of[index] = GetCurrentThreadId();
    Sleep(2);
  };
  ForEachInParallel(thread_of.size(), 4, job);
  return std::set<DWORD>(thread_of.begin(), thread_of.end());
}

TEST(ParallelJobs, HelperThreadsAreKeptForTheNextCall) {
  if (!SeveralProcessors()) GTEST_SKIP() << "one processor: no helper threads";
  const std::set<DWORD> first = ThreadsOfOneCall();
  ASSERT_GT(first.size(), 1u);
  // The same threads (the caller and its kept helpers) run the next call: none was started anew.
  for (int round = 0; round < 5; ++round) {
    const std::set<DWORD> next = ThreadsOfOneCall();
    for (DWORD thread : next) EXPECT_EQ(first.count(thread), 1u) << "round " << round << ": a new thread " << thread;
  }
}

TEST(ParallelJobs, AJobMayRunJobsInParallelItself) {
  // Every outer job hands out inner jobs while the other helpers are busy with outer jobs: a
  // runner that waited for a busy helper would never finish.
  constexpr std::size_t kOuter = 8;
  constexpr std::size_t kInner = 50;
  std::vector<LONG> runs(kOuter * kInner, 0);
  auto outer = [&](std::size_t o) {
    auto inner = [&](std::size_t i) {
      InterlockedIncrement(&runs[o * kInner + i]);
      Sleep(i % 10 == 0 ? 1 : 0);
    };
    ForEachInParallel(kInner, 4, inner);
  };
  ForEachInParallel(kOuter, 4, outer);
  for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i], 1) << "job " << i;
}

struct Caller {
  std::vector<LONG> runs = std::vector<LONG>(300, 0);
};

DWORD WINAPI CallFromThread(LPVOID parameter) {
  auto* caller = static_cast<Caller*>(parameter);
  for (int round = 0; round < 10; ++round) {
    auto job = [&](std::size_t index) { InterlockedIncrement(&caller->runs[index]); };
    ForEachInParallel(caller->runs.size(), 4, job);
  }
  return 0;
}

TEST(ParallelJobs, SeveralCallersAtOnceEachGetAllTheirJobsDone) {
  std::vector<Caller> callers(6);
  std::vector<HANDLE> threads;
  for (Caller& caller : callers) {
    HANDLE thread = CreateThread(nullptr, 0, CallFromThread, &caller, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    threads.push_back(thread);
  }
  for (HANDLE thread : threads) {
    EXPECT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
    CloseHandle(thread);
  }
  for (std::size_t c = 0; c < callers.size(); ++c) {
    for (std::size_t i = 0; i < callers[c].runs.size(); ++i) {
      EXPECT_EQ(callers[c].runs[i], 10) << "caller " << c << ", job " << i;
    }
  }
}

}  // namespace
