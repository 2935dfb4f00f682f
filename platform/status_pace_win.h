#pragma once
// The pace of a step's item-by-item status line. Some steps go by in hundreds of items a second,
// and each status line is a message to the window and a repaint: an item is named at most every
// 50 ms, which is enough to show the step moving.
#include <windows.h>

class StatusPace {
 public:
  // True for the first item and then once 50 ms have gone by since the last item named.
  bool Due() {
    const DWORD now = GetTickCount();
    if (named_ && now - last_named_ < kInterval) return false;
    named_ = true;
    last_named_ = now;
    return true;
  }

 private:
  static constexpr DWORD kInterval = 50;
  bool named_ = false;
  DWORD last_named_ = 0;
};
