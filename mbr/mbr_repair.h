#pragma once
// Rewriting a faked or infected boot sector from one of the reference images.
#include <array>
#include <cstdint>
#include <string>

#include "platform/debug_log.h"
#include "report/mbr_record.h"

// Repairs physical drive `drive` with the image named by `choice` ("Windows XP MBR", "Windows
// Vista MBR", "Windows 7 MBR"). False with a reason in `error` when nothing was written; until the
// repair itself lands every call fails, so the user is never told a drive was fixed.
bool FixBootSector(std::array<MbrRecord, 5>& records, std::uint32_t drive, const std::wstring& choice, DebugLog& log,
                   std::wstring& error);

// Reads sector 0 of the physical drives three ways, identifies and compares them, and dumps them
// into the quarantine folder.
void CheckBootSectors(std::array<MbrRecord, 5>& records, DebugLog& log);
// The comparison report of the five records shown in the MBR tab and the report.
std::wstring FormatBootSectorReport(const std::array<MbrRecord, 5>& records);
