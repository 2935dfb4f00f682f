#pragma once
// The path patterns that say where a malware family leaves files, folders or junctions: a full path
// in which a component may hold "*" (any one character), "#" (one decimal digit) and "?" (whatever
// follows), or be the token "[ANYFOLDER]" (any single folder name).
#include <string>
#include <string_view>
#include <vector>

// Whether a name matches one pattern component. "[ANYFOLDER]" (any letter case) matches any name.
// Otherwise position by position, while below the component's length: both characters ASCII; "*"
// any character, "#" a decimal digit, "?" ends the comparison with a match, anything else the same
// character ignoring case. Without "?" the name must have the component's length. Examples:
// ("svc7.exe", "svc#.exe") true; ("svc77.exe", "svc#.exe") false; ("abcdef", "ab?") true.
bool MatchComponent(std::wstring_view name, std::wstring_view component);

// True when the pattern holds a wildcard character or "[ANYFOLDER]".
bool HasPathWildcard(std::wstring_view pattern);

// A wildcard pattern cut where the listing starts: the folder up to the last separator before the
// first wildcard, and the components below it, one per folder level.
struct PathPatternParts {
  std::wstring base;
  std::vector<std::wstring> components;
};
PathPatternParts SplitPathPattern(const std::wstring& pattern);
