#pragma once
// Reading shell shortcuts (.lnk): the program each starts and the arguments it passes.
#include <windows.h>
#include <objidl.h>
#include <shobjidl.h>

#include <string>
#include <vector>

#include "platform/handles_win.h"

// One shell link object loaded again for each shortcut of a listing: making the object costs
// more than reading a link.
struct ShortcutReader {
  ComPtr<IShellLinkW> link;
  ComPtr<IPersistFile> file;
};

// Makes the reader's link object. False when the shell cannot make one. COM must be initialised
// on the calling thread, and stay so while the reader is used.
bool OpenShortcutReader(ShortcutReader& reader);

// Reads the target path and the arguments of the shortcut file at `path` without resolving it
// (a broken link is never searched for or rewritten). False, with both texts empty, when the file
// is not a shortcut that can be read.
bool ReadShortcut(ShortcutReader& reader, const std::wstring& path, std::wstring& target, std::wstring& arguments);

// The same with a reader of its own.
bool ReadShortcut(const std::wstring& path, std::wstring& target, std::wstring& arguments);

struct ShortcutText {
  std::wstring target;
  std::wstring arguments;
};

// The target and arguments of each shortcut file, in the order given (both empty for a file that
// cannot be read as one). Read several at a time, each thread with COM and a link object of its
// own: each read is a file opened, read and closed.
std::vector<ShortcutText> ReadShortcuts(const std::vector<std::wstring>& paths);
