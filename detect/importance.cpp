/*
 * Boils a run's findings down to a short text of the serious kinds met. Registry entries are
 * walked first, then processes, then particular files, and this fixes the order of the items: a
 * "SUSP PATH" process and a DNS entry give "DNS|SUSP_PROC".
 */
#include "detect/importance.h"

#include <algorithm>

#include "db/pattern_lists.h"
#include "platform/text.h"
#include "report/registry_category.h"
#include "report/scan_objects.h"

namespace {

// An item already contained anywhere in the text is not added again.
void AddItem(std::wstring& text, const wchar_t* item) {
  // This substring test works because no item is part of another; a new item "SUSP" would be
  // dropped once "SUSP_REG" is present.
  if (text.find(item) != std::wstring::npos) return;
  if (!text.empty()) text += L'|';
  text += item;
}

}  // namespace

std::wstring ImportanceSummary(const ScanObjects& objects) {
  std::wstring text;
  for (const RegistryEntry& entry : objects.registry_entries) {
    if (equal_ignoring_case(entry.reason_text, L"LOCK") && text.find(L"LOCKED") == std::wstring::npos) {
      AddItem(text, L"LOCKED");
    } else if (entry.category == kCategoryDns && text.find(L"DNS") == std::wstring::npos) {
      // Goes by the entry's category, while the neighbouring branches go by its reason text.
      AddItem(text, L"DNS");
    } else if (equal_ignoring_case(entry.reason_text, L"SUSP PATH")) {
      AddItem(text, L"SUSP_REG");
    }
  }
  for (const ProcessEntry& process : objects.processes) {
    if (equal_ignoring_case(process.tag, L"SUSP PATH")) AddItem(text, L"SUSP_PROC");
  }
  for (const FileRecord& file : objects.particular_files) {
    if (HasMarker(file, kMarkerFaked)) AddItem(text, L"FAKED");
  }
  return text;
}

void fill_importance(const ScanObjects& objects, std::wstring& importance) { importance = ImportanceSummary(objects); }
