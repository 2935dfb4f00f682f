#include "files/shortcut_win.h"

#include <windows.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "platform/handles_win.h"

bool ReadShortcut(const std::wstring& path, std::wstring& target, std::wstring& arguments) {
  target.clear();
  arguments.clear();
  ComPtr<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(link.put())))) {
    return false;
  }
  ComPtr<IPersistFile> file;
  if (FAILED(link.get()->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.put())))) return false;
  if (FAILED(file.get()->Load(path.c_str(), STGM_READ))) return false;
  // A shortcut's fields hold at most MAX_PATH and INFOTIPSIZE characters.
  wchar_t target_text[MAX_PATH + 1] = {};
  wchar_t argument_text[INFOTIPSIZE + 1] = {};
  if (FAILED(link.get()->GetPath(target_text, MAX_PATH, nullptr, 0))) target_text[0] = L'\0';
  if (FAILED(link.get()->GetArguments(argument_text, INFOTIPSIZE))) argument_text[0] = L'\0';
  target = target_text;
  arguments = argument_text;
  return true;
}
