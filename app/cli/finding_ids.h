#pragma once
// The ids by which the console program's delete names the findings of the last scan.
#include <string>
#include <vector>

struct RegistryEntry;

// The id of a registry finding: "r" and 16 hexadecimal digits of a hash of its root name, user
// label, key path and value name, the fields by which a Delete run finds the check state of an
// entry of the previous Scan. So the id is the same in the scan and in the delete run, whatever
// the order of the findings, and rows that the selection cannot tell apart (the same value found
// by two scanners) share one id. "r" + 16 digits, lower case.
std::wstring FindingId(const RegistryEntry& entry);

// Sets `selected` of every entry of the last scan: with `only`, the entries whose id it names;
// with `except`, all others; with neither, all. Returns the ids (of `only` or `except`) that name
// no entry, in their order; the entries are then left as they were.
std::vector<std::wstring> SelectFindings(std::vector<RegistryEntry>& entries, const std::vector<std::wstring>& only,
                                         const std::vector<std::wstring>& except);
