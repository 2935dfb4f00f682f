// The job runner: every index runs exactly once, on more than one thread when there are several
// processors, and nothing runs for no jobs.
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

}  // namespace
