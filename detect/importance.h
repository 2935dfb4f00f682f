#pragma once
// The importance summary of a run's findings, kept for the report: which kinds of serious finding
// (locked keys, changed DNS, programs in suspicious folders, faked files) the run met.
#include <string>

struct ScanObjects;

// The items "LOCKED", "DNS", "SUSP_REG", "SUSP_PROC" and "FAKED" that the findings call for, each
// at most once, joined by "|" in the order they are first met. Example: "DNS|SUSP_PROC".
std::wstring ImportanceSummary(const ScanObjects& objects);

// Keeps the summary of the findings for the report.
void fill_importance(const ScanObjects& objects, std::wstring& importance);
