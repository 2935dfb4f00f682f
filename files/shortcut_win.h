#pragma once
// Reading a shell shortcut (.lnk): the program it starts and the arguments it passes.
#include <string>

// Reads the target path and the arguments of the shortcut file at `path` without resolving it
// (a broken link is never searched for or rewritten). False, with both texts empty, when the file
// is not a shortcut that can be read. COM must be initialised on the calling thread.
bool ReadShortcut(const std::wstring& path, std::wstring& target, std::wstring& arguments);
