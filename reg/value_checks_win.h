#pragma once
// The single-value checks: one named value compared with a known bad or known good content, and
// removed or repaired through the flagged-entry flow.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "detect/scan_context_win.h"
#include "reg/value_checks.h"
#include "report/registry_category.h"

// Where the checked value lives and what a finding is recorded as.
struct ValueRow {
  std::wstring tag;
  std::uint32_t category = kCategoryRun;  // a RegistryCategory, kept as the number it is stored as
  HKEY root = nullptr;
  std::wstring key_path;
  std::uint32_t view = 0x100;
  std::wstring value_name;  // empty: the key's default value
};

struct ValueCheck {
  ValueRow row;
  std::wstring user_label;  // the HKEY_USERS subkey when the key was reached through it
  std::optional<ValueBytes> bad;
  std::optional<ValueBytes> good;
};

// Looks at every value of the key whose name is the wanted one (letter case ignored) and judges it
// with JudgeValueData. Returns how many values were flagged; 0 when the key cannot be read.
std::uint32_t CheckValue(const ValueCheck& check, ScanContext& scan);

// The value exists: it is deleted.
std::uint32_t CheckValueAbsent(const ValueRow& row, ScanContext& scan);
// The value starts with the bad number: it is set to the good number.
std::uint32_t CheckDwordValue(const ValueRow& row, std::uint32_t bad, std::uint32_t good, ScanContext& scan);
// With a bad text, the value starts with it; without, the value is not exactly the good text. Either
// way it is set to the good text ("" writes a single NUL).
std::uint32_t CheckStringValue(const ValueRow& row, const std::optional<std::wstring>& bad, const std::wstring& good,
                               ScanContext& scan, const std::wstring& user_label = std::wstring());
// CheckStringValue under every subkey of HKEY_USERS (the row's root is not used).
std::uint32_t CheckStringValueAllUsers(const ValueRow& row, const std::optional<std::wstring>& bad,
                                       const std::wstring& good, ScanContext& scan);

// The file the value names differs from the expected path and the classification flags it: the
// value is set to the expected path (to an empty value when that is empty) and the files the
// classification marked are queued for the quarantine. A missing value or key is silently sound.
void CheckPathValue(const ValueRow& row, const std::wstring& expected_path, ScanContext& scan);

// The value's text is none of the accepted texts (letter case ignored): it is set to the replacement.
void CheckAcceptedValue(const ValueRow& row, const std::vector<std::wstring>& accepted_texts,
                        const std::wstring& replacement_text, ScanContext& scan);
