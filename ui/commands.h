#pragma once
// Command and control ids of the main window and what the Language menu items choose. Portable.
#include <cstdint>
#include <string_view>

enum CommandId : std::uint32_t {
  kCmdAbout = 104,
  kCmdQuit = 105,
  kCmdLinkInfection = 114,
  kCmdLinkDonateUsd = 115,
  kCmdLinkDonateEur = 116,
  kCmdLinkWebsite = 117,
  kCmdLinkTutorial = 118,
  kCmdCheckUpdates = 136,
  kCmdScan = 151,
  kCmdDonatePicture = 152,
  kCmdDelete = 153,
  kCmdReport = 154,
  kCmdFixProxy = 155,
  kCmdFixDns = 156,
  kCmdFixHost = 157,
  kCmdFixShortcuts = 158,
  kCtlHostsText = 159,
  kCmdRestoreHook = 160,
  kCtlMbrScan = 161,
  kCmdFixMbr = 162,
  kCtlInfectionLabel = 163,
  kCtlCheckFaked = 163,
  kCtlAntiRootkit = 164,
  kCtlInfectionPicture = 167,
  kCmdSocialPicture = 171,
};

// The control ids of the seven mode buttons in their order (Scan, Delete, Fix Host, Fix Proxy,
// Fix DNS, Fix Shortcuts, Report).
inline constexpr std::uint32_t kModeButtonIds[7] = {kCmdScan,  kCmdDelete,       kCmdFixHost, kCmdFixProxy,
                                                    kCmdFixDns, kCmdFixShortcuts, kCmdReport};
inline constexpr std::uint32_t kOptionBoxIds[3] = {kCtlMbrScan, kCtlCheckFaked, kCtlAntiRootkit};

// The language choice (1..14) of a Language menu item (120-128, 137-141); 0 for any other id.
std::uint32_t LanguageChoiceForCommand(std::uint32_t command_id);

// The Language menu item of a choice; 0 outside 1..14.
std::uint32_t CommandForLanguageChoice(std::uint32_t choice);

// The drive number typed in a drop-down item: its leading decimal digits, 0 when there are none
// ("1" -> 1, "12a" -> 12, "" -> 0, "x1" -> 0).
std::uint32_t ParseDriveNumber(std::wstring_view text);
