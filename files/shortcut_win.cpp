/*
 * Reads the target and arguments of shortcut files through the shell's link object. A reader is
 * opened once and then loaded with one file after another, through two interfaces of the same
 * object: IPersistFile loads the file and IShellLinkW hands out the fields. ReadShortcuts spreads
 * a list over a few threads, each with its own COM scope and reader.
 */
#include "files/shortcut_win.h"

#include <shlobj.h>

#include <algorithm>

#include "platform/com_scope_win.h"
#include "platform/parallel_jobs_win.h"

bool OpenShortcutReader(ShortcutReader& reader) {
  reader = ShortcutReader{};
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(reader.link.put()))) ||
      !reader.link) {
    return false;
  }
  if (FAILED(reader.link.get()->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(reader.file.put()))) ||
      !reader.file) {
    // Drops the link as well, so that a reader is either complete or empty.
    reader = ShortcutReader{};
    return false;
  }
  return true;
}

bool ReadShortcut(ShortcutReader& reader, const std::wstring& path, std::wstring& target, std::wstring& arguments) {
  target.clear();
  arguments.clear();
  if (!reader.link || !reader.file) return false;
  // Loading initialises the whole object from the file: nothing of the previous link stays.
  if (FAILED(reader.file.get()->Load(path.c_str(), STGM_READ))) return false;
  // A shortcut's fields hold at most MAX_PATH and INFOTIPSIZE characters.
  wchar_t target_text[MAX_PATH + 1] = {};
  wchar_t argument_text[INFOTIPSIZE + 1] = {};
  // A field that cannot be got becomes empty text and the read still succeeds, so a true result
  // does not promise a target.
  if (FAILED(reader.link.get()->GetPath(target_text, MAX_PATH, nullptr, 0))) target_text[0] = L'\0';
  if (FAILED(reader.link.get()->GetArguments(argument_text, INFOTIPSIZE))) argument_text[0] = L'\0';
  target = target_text;
  arguments = argument_text;
  return true;
}

bool ReadShortcut(const std::wstring& path, std::wstring& target, std::wstring& arguments) {
  ShortcutReader reader;
  if (!OpenShortcutReader(reader)) {
    target.clear();
    arguments.clear();
    return false;
  }
  return ReadShortcut(reader, path, target, arguments);
}

std::vector<ShortcutText> ReadShortcuts(const std::vector<std::wstring>& paths) {
  constexpr std::size_t kReadingThreads = 4;
  std::vector<ShortcutText> texts(paths.size());
  // One share of the list per thread, so that each makes its link object once.
  const std::size_t shares = std::min(kReadingThreads, paths.size());
  auto read_share = [&](std::size_t share) {
    // Declared before the reader: locals are destroyed in reverse order, so the link object is
    // released before the COM scope ends.
    ComScope com(COINIT_APARTMENTTHREADED);
    ShortcutReader reader;
    if (!com.usable || !OpenShortcutReader(reader)) return;
    // With 10 paths and 4 shares, share 1 reads indexes 1, 5 and 9. No two threads write the same
    // element, so texts needs no lock.
    for (std::size_t index = share; index < paths.size(); index += shares) {
      ReadShortcut(reader, paths[index], texts[index].target, texts[index].arguments);
    }
  };
  ForEachInParallel(shares, static_cast<unsigned>(kReadingThreads), read_share);
  return texts;
}
