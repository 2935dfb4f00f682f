#pragma once
// The parts of the service check that do not need the service manager: what a service's record
// reads when its configuration has no image, and the bounded wait for a pending service.
#include <cstdint>
#include <string>

// Shown in place of the image path of a service whose configuration names none.
inline constexpr const wchar_t* kPathNotFound = L"Path not found";

// The image path of a service as the record shows it and the black list matches it.
std::wstring service_record_path(const std::wstring& image_path);

// Start-, stop-, continue- and pause-pending.
bool is_pending_state(std::uint32_t state);

// The bound of the wait after a stop request: a service that never leaves its pending state must
// not hold the pre-scan for ever.
inline constexpr std::uint32_t kStopPollInterval = 1000;
inline constexpr std::uint32_t kStopPendingPolls = 30;
// ERROR_SERVICE_REQUEST_TIMEOUT: the service did not answer the stop within the bound.
inline constexpr std::uint32_t kStopTimedOut = 1053;

// Polls while the state is pending, sleeping `interval_ms` before each new query, at most
// `max_polls` times. Returns the last state read; `bound_reached` tells whether the service was
// still pending when the polls ran out.
std::uint32_t wait_while_pending(std::uint32_t state, std::uint32_t (*query)(void* service), void* service,
                                 void (*sleep)(std::uint32_t ms), std::uint32_t interval_ms, std::uint32_t max_polls,
                                 bool& bound_reached);

// The wait after a stop request, with the bound above: 0 when the service left its pending state
// (for whatever state), kStopTimedOut when it was still pending when the polls ran out (a service
// left stop-pending is not stopped).
std::uint32_t wait_for_stop(std::uint32_t state, std::uint32_t (*query)(void* service), void* service,
                            void (*sleep)(std::uint32_t ms));
