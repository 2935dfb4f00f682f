#pragma once
// The program's own resources, as the loader mapped them.
#include <cstdint>
#include <span>

// The bytes of resource `id` of `type` in the program's image; empty when it has none.
std::span<const std::uint8_t> ProgramResource(const wchar_t* type, std::uint32_t id);
