/*
 * Stores the identifying texts of registry findings as JSON and rebuilds entries from them. Each
 * text travels as an array of numbers, Units writing it and ReadUnits checking and restoring it,
 * so that no conversion to UTF-8 can alter a name. Reading is all or nothing: a single malformed
 * finding rejects the whole text.
 */
#include "app/cli/kept_findings.h"

#include <cstdint>

#include <nlohmann/json.hpp>

#include "app/cli/finding_ids.h"
#include "platform/text.h"
#include "report/scan_objects.h"

namespace {

using nlohmann::json;

// The reader accepts exactly this number, so raising it makes files kept earlier unreadable.
constexpr int kKeptVersion = 1;
// The largest code unit of the running system's wide strings (UTF-16 on Windows).
constexpr std::uint64_t kLargestUnit = sizeof(wchar_t) == 2 ? 0xFFFFu : 0x10FFFFu;

json Units(const std::wstring& text) {
  json units = json::array();
  for (wchar_t unit : text) units.push_back(static_cast<std::uint32_t>(unit));
  return units;
}

// Fills `text` only after every unit has passed; on failure it is left as it was.
bool ReadUnits(const json& finding, const char* name, std::wstring& text) {
  const auto item = finding.find(name);
  if (item == finding.end() || !item->is_array()) return false;
  std::wstring read;
  read.reserve(item->size());
  for (const json& unit : *item) {
    // The range is checked before the cast: with 16-bit units 65536 would otherwise wrap to 0.
    // Negative and fractional numbers fail the unsigned test.
    if (!unit.is_number_unsigned() || unit.get<std::uint64_t>() > kLargestUnit) return false;
    read.push_back(static_cast<wchar_t>(unit.get<std::uint64_t>()));
  }
  text = std::move(read);
  return true;
}

}  // namespace

std::string WriteKeptFindings(const std::vector<RegistryEntry>& entries) {
  json findings = json::array();
  for (const RegistryEntry& entry : entries) {
    // The id is not read back; FindingId yields the same one from the four restored texts.
    findings.push_back({{"id", to_utf8(FindingId(entry))},
                        {"root", Units(entry.root_name)},
                        {"user", Units(entry.user_label)},
                        {"key", Units(entry.key_path)},
                        {"value", Units(entry.value_name)}});
  }
  json kept = {{"kept_version", kKeptVersion}, {"findings", findings}};
  return kept.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::optional<std::vector<RegistryEntry>> ReadKeptFindings(std::string_view text) {
  // With exceptions turned off, bad JSON gives a discarded value, which the object test below
  // rejects.
  const json kept = json::parse(text.begin(), text.end(), nullptr, false);
  if (!kept.is_object()) return std::nullopt;
  const auto version = kept.find("kept_version");
  if (version == kept.end() || !version->is_number_integer() || version->get<std::int64_t>() != kKeptVersion) {
    return std::nullopt;
  }
  const auto findings = kept.find("findings");
  if (findings == kept.end() || !findings->is_array()) return std::nullopt;
  // An empty list of findings gives an empty vector, which is distinct from no result.
  std::vector<RegistryEntry> entries;
  for (const json& finding : *findings) {
    if (!finding.is_object()) return std::nullopt;
    RegistryEntry entry;
    if (!ReadUnits(finding, "root", entry.root_name) || !ReadUnits(finding, "user", entry.user_label) ||
        !ReadUnits(finding, "key", entry.key_path) || !ReadUnits(finding, "value", entry.value_name)) {
      return std::nullopt;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}
