/*
 * Supplies the path text for a service record and a bounded wait for a pending service, which
 * polls through the function pointers it is given.
 */
#include "proc/service_rules.h"

std::wstring service_record_path(const std::wstring& image_path) {
  return image_path.empty() ? std::wstring(kPathNotFound) : image_path;
}

bool is_pending_state(std::uint32_t state) {
  // SERVICE_START_PENDING 2, SERVICE_STOP_PENDING 3, SERVICE_CONTINUE_PENDING 5, SERVICE_PAUSE_PENDING 6
  return state == 2 || state == 3 || state == 5 || state == 6;
}

std::uint32_t wait_while_pending(std::uint32_t state, std::uint32_t (*query)(void* service), void* service,
                                 void (*sleep)(std::uint32_t ms), std::uint32_t interval_ms, std::uint32_t max_polls,
                                 bool& bound_reached) {
  std::uint32_t polls = 0;
  // A state that is not pending returns at once, without sleep or query. With 1000 ms and 30 polls
  // the sleeps add up to 30 s.
  while (is_pending_state(state) && polls < max_polls) {
    sleep(interval_ms);
    state = query(service);
    ++polls;
  }
  // Taken from the last state read, so settling on the final poll is no timeout.
  bound_reached = is_pending_state(state);
  return state;
}

std::uint32_t wait_for_stop(std::uint32_t state, std::uint32_t (*query)(void* service), void* service,
                            void (*sleep)(std::uint32_t ms)) {
  bool bound_reached = false;
  wait_while_pending(state, query, service, sleep, kStopPollInterval, kStopPendingPolls, bound_reached);
  return bound_reached ? kStopTimedOut : 0;
}
