#pragma once
// The "\\?\" form of a path, for the file calls that must reach files the ordinary form cannot
// name: a name the platform takes for a device (CON, AUX.exe, LPT1.vir ...) and paths of 260
// characters and more. Malware hides behind both, so copying and removing it must get past them.
#include <string>
#include <string_view>

// True for a path component that the ordinary path form turns into a device: CON, PRN, AUX, NUL,
// COM1-COM9, LPT1-LPT9, in any case, also with an extension or trailing blanks ("nul.txt", "COM1 ").
bool IsReservedDeviceName(std::wstring_view component);

// The "\\?\" form of a full path ("C:\x" -> "\\?\C:\x", "\\srv\share\x" -> "\\?\UNC\srv\share\x")
// when the ordinary form would miss the file: the path is 260 characters or longer, or one of its
// components is a reserved device name. Otherwise, and for paths the extended form would read
// differently (relative paths, "." or ".." components, components ending in a dot or a blank, which
// the ordinary form trims), the path is returned unchanged. Forward slashes become backslashes.
std::wstring ExtendedLengthPath(std::wstring_view path);
