#pragma once
// The folders of an example installation on drive C:, user "u", as the detection tests see them.
#include "platform/system_info.h"

inline SystemInfo ExampleFolders() {
  SystemInfo info;
  info.folders[kFolderWindows] = L"C:\\Windows";
  info.folders[kFolderDesktop] = L"C:\\Users\\u\\Desktop";
  info.folders[kFolderAppData] = L"C:\\Users\\u\\AppData\\Roaming";
  info.folders[kFolderLocalAppData] = L"C:\\Users\\u\\AppData\\Local";
  info.folders[kFolderCommonAppData] = L"C:\\ProgramData";
  info.folders[kFolderTemp] = L"C:\\Users\\u\\AppData\\Local\\Temp";
  info.folders[kFolderProfile] = L"C:\\Users\\u";
  return info;
}
