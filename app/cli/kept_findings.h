#pragma once
// The findings a scan of the console program keeps for the next delete run ("LastScan.json" in the
// quarantine folder): the four texts of every registry entry by which a Delete run finds its check
// state, kept exactly (as code units, since a name may hold what UTF-8 cannot carry).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct RegistryEntry;

inline constexpr const wchar_t* kKeptFindingsFile = L"LastScan.json";

// The kept form of the entries: JSON, {"kept_version": 1, "findings": [{"id", "root", "user",
// "key", "value"}]} with each text an array of its code units.
std::string WriteKeptFindings(const std::vector<RegistryEntry>& entries);

// The entries back (root name, user label, key path, value name). Nothing when the text is not
// JSON, of another version, or a finding lacks a text or holds a unit that is no character code.
std::optional<std::vector<RegistryEntry>> ReadKeptFindings(std::string_view text);
