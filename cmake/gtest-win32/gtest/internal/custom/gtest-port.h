// GoogleTest's customisation header, used in the Windows builds in place of the empty default
// (cmake/googletest.cmake puts this folder first on GoogleTest's include path).
//
// The win32 thread model of MinGW has no std::mutex or std::condition_variable. GoogleTest's own
// Windows locks and thread-local storage use Win32 calls and need neither; only its Notification,
// which serves GoogleTest's self-tests alone, is written with them. This one waits by yielding.
#ifndef GOOGLETEST_INCLUDE_GTEST_INTERNAL_CUSTOM_GTEST_PORT_H_
#define GOOGLETEST_INCLUDE_GTEST_INTERNAL_CUSTOM_GTEST_PORT_H_

#include <atomic>
#include <thread>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
 public:
  Notification() = default;
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify() { notified_.store(true); }
  void WaitForNotification() {
    while (!notified_.load()) std::this_thread::yield();
  }

 private:
  std::atomic<bool> notified_{false};
};

}  // namespace internal
}  // namespace testing

#endif  // GOOGLETEST_INCLUDE_GTEST_INTERNAL_CUSTOM_GTEST_PORT_H_
