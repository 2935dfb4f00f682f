#include "ui/commands.h"

namespace {

// Menu items in choice order: French, English, Czech, German, Greek, Portuguese, Slovak, Chinese,
// Dutch, Spanish, Russian, Polish, Italian, Korean.
constexpr std::uint32_t kLanguageCommands[14] = {120, 121, 122, 123, 124, 125, 126,
                                                 127, 128, 137, 138, 139, 140, 141};

}  // namespace

std::uint32_t LanguageChoiceForCommand(std::uint32_t command_id) {
  for (std::uint32_t i = 0; i < 14; ++i) {
    if (kLanguageCommands[i] == command_id) return i + 1;
  }
  return 0;
}

std::uint32_t CommandForLanguageChoice(std::uint32_t choice) {
  return (choice >= 1 && choice <= 14) ? kLanguageCommands[choice - 1] : 0;
}

std::uint32_t ParseDriveNumber(std::wstring_view text) {
  std::uint32_t number = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') break;
    number = number * 10 + static_cast<std::uint32_t>(c - L'0');
  }
  return number;
}
