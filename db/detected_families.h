#pragma once
// The families detected by a mode, rebuilt from its results at its end; they choose the help page,
// the top-priority name of the main window and the family names of the report.
#include <cstdint>
#include <vector>

#include "db/pattern_lists.h"
#include "db/signature_db.h"

struct DebugLog;
struct ScanObjects;
struct MbrRecord;

// Family indexes with a meaning of their own in the program (rows of PATTERNS_ENUM).
inline constexpr std::uint32_t kFamilyBlacklistedFolder = 4;  // tag "BLPATH"
inline constexpr std::uint32_t kFamilyPrivacyRogue = 5;       // a process or file "privacy.exe"
inline constexpr std::uint32_t kFamilyFileAssociation = 8;    // registry categories 18 and 19
inline constexpr std::uint32_t kFamilyBootSector = 9;         // a boot sector judged or seen faked

// Appends, without duplicates, the family index of every finding of the mode: processes,
// windows, files named by detections, particular files, registry entries and boot sectors, in
// that order (logged as "*** Retrieve Patterns").
void retrieve_patterns(SignatureDb& db, const PatternLists& lists, const ScanObjects& objects,
                       std::vector<std::uint32_t>& detected_families, DebugLog& log);

// A boot sector counts as infected when a road saw other bytes than the others and its view is not
// known to be legitimate, or when any view was judged malicious.
bool BootSectorInfected(const MbrRecord& record);
