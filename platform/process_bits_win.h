#pragma once
// The running process's ProcessBits and the registry flags for a view, for every open and create.
#include <cstdint>

#include "platform/process_bits.h"

// Read once: the image's bitness, IsWow64Process looked up at run time (absent on Windows 2000 and
// XP before SP2), the system's version.
const ProcessBits& RunningProcessBits();

// RegistryViewFlags(view, RunningProcessBits()): what an open or create ORs into its access mask.
std::uint32_t ViewFlags(std::uint32_t view);
