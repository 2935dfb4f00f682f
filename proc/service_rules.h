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

// Polls while the state is pending, sleeping `interval_ms` before each new query, at most
// `max_polls` times. Returns the last state read; `bound_reached` tells whether the service was
// still pending when the polls ran out.
std::uint32_t wait_while_pending(std::uint32_t state, std::uint32_t (*query)(void* service), void* service,
                                 void (*sleep)(std::uint32_t ms), std::uint32_t interval_ms, std::uint32_t max_polls,
                                 bool& bound_reached);
