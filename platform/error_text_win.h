#pragma once
#include <cstdint>
#include <string>

// "[0x%x] <system message>" for a Win32 error code, the message as the system gives it (line end
// included), or "[0x%x] Unknown error" when the system has none. Example: 5 -> "[0x5] Access is
// denied.\r\n".
std::wstring ErrorText(std::uint32_t code);
