#pragma once
#include "detect/path_rules.h"

// The running system's answers to the path rules' questions.
const FileSystemCalls& WindowsFileSystemCalls();

void normalize_path(const SystemInfo& folders, std::wstring& path);
bool split_command_line(const std::wstring& text, std::vector<FileRecord>& records);
