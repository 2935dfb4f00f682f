/*
 * Turns the findings of a mode into a list of family indexes. retrieve_patterns walks the kinds of
 * findings in a fixed order, looks up their tags or matches their names, and passes each index
 * through Add, which keeps the first occurrence. A few findings map to fixed family numbers
 * instead of a lookup. The list is appended to and never cleared here, so indexes it already holds
 * stay in front.
 */
#include "db/detected_families.h"

#include <algorithm>

#include "db/signature_lookups.h"
#include "platform/debug_log.h"
#include "platform/text.h"
#include "report/registry_category.h"
#include "report/scan_objects.h"

namespace {

void Add(std::vector<std::uint32_t>& families, std::uint32_t index) {
  if (std::find(families.begin(), families.end(), index) == families.end()) families.push_back(index);
}

void AddIndexOf(SignatureDb& db, std::vector<std::uint32_t>& families, const std::wstring& owner) {
  // An owner without an index in the database adds no family.
  if (std::optional<std::int32_t> index = pattern_index_of(db, owner)) Add(families, static_cast<std::uint32_t>(*index));
}

bool IsPrivacyExe(const std::wstring& name) { return equal_ignoring_case(name, L"privacy.exe"); }

}  // namespace

// Verdict 1 excuses a view that differs from the user view, while verdict 0 in any present view is
// enough even when all views agree. The present flags keep the verdict of a view that was not read
// out of the decision.
bool BootSectorInfected(const MbrRecord& record) {
  return (record.apti_present && record.user_differs_from_apti && record.apti.verdict != 1) ||
         (record.spti_present && record.user_differs_from_spti && record.spti.verdict != 1) ||
         (record.apti_present && record.apti.verdict == 0) || (record.spti_present && record.spti.verdict == 0) ||
         (record.user_present && record.user.verdict == 0);
}

void retrieve_patterns(SignatureDb& db, const PatternLists& lists, const ScanObjects& objects,
                       std::vector<std::uint32_t>& families, DebugLog& log) {
  log.Write(L"*** Retrieve Patterns");
  for (const ProcessEntry& process : objects.processes) {
    log.Write(L"[Process Pattern] %s", process.name.c_str());
    // The family is looked up from tag2; tag is compared with "BLPATH" alone.
    AddIndexOf(db, families, process.tag2);
    if (process.tag == L"BLPATH") Add(families, kFamilyBlacklistedFolder);
    if (IsPrivacyExe(process.name)) Add(families, kFamilyPrivacyRogue);
  }
  for (const WindowEntry& window : objects.windows) {
    log.Write(L"[Window Pattern] %s", window.tag.c_str());
    AddIndexOf(db, families, window.tag);
  }
  for (const FileRecord& file : objects.quarantine_files) {
    log.Write(L"[File Pattern] %s", file.name.c_str());
    // The loop does not stop at the first match, so one file name can add several families.
    for (const PatternEntry& entry : lists.patterns) {
      if (match_tokens(entry.tokens, file.name)) Add(families, static_cast<std::uint32_t>(entry.enum_index));
    }
    if (IsPrivacyExe(file.name)) Add(families, kFamilyPrivacyRogue);
  }
  for (const FileRecord& file : objects.particular_files) {
    log.Write(L"[File Removed] %s", file.name.c_str());
    for (const std::wstring& tag : file.reason_tags) AddIndexOf(db, families, tag);
  }
  for (const RegistryEntry& entry : objects.registry_entries) {
    log.Write(L"[Registry Pattern] %s", entry.reason_text.c_str());
    // "BLPATH" is tested first, so such an entry does not also add the file-association family,
    // whatever its category. The lookup after the chain runs in every case.
    if (entry.reason_text == L"BLPATH") {
      Add(families, kFamilyBlacklistedFolder);
    } else if (entry.category == kCategoryShellSpawn || entry.category == kCategoryFileAssociation) {
      Add(families, kFamilyFileAssociation);
    }
    AddIndexOf(db, families, entry.reason_text);
  }
  for (const MbrRecord& record : objects.mbr) {
    log.Write(L"[MBR Pattern] %s", record.user.model.c_str());
    if (BootSectorInfected(record)) Add(families, kFamilyBootSector);
  }
}
