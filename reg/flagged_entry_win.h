#pragma once
// What every registry scanner does with an entry it has judged malicious: record it (and in Delete
// mode remove or repair it, each change after a .reg backup), queue the files it named for the
// quarantine, and show it.
#include <vector>

#include <windows.h>

#include "detect/scan_context_win.h"
#include "detect/classify.h"
#include "reg/reg_key.h"
#include "report/file_record.h"
#include "report/scan_objects.h"

enum class FlaggedAction { kRemove, kReplace, kRemoveKey };

// The entry goes to RemoveValue, to RemoveKey (a key entry: the key and its subtree), or, with its
// replacement data set, to ReplaceValue; the replacement is dropped afterwards. A proxy entry is
// shown in the proxy list, a DNS entry in the DNS list, any other in the registry list. Only the
// files the classification marked are queued: the others (rundll32.exe, a host process) are what
// the system needs. In Delete mode only the files of an entry whose removal or repair succeeded are
// queued: the quarantine deletes what it copies, and an entry the user unchecked or whose change
// failed still starts them.
void RunFlaggedEntryFlow(RegistryEntry& entry, FlaggedAction action, const std::vector<FileRecord>& files,
                         ScanContext& scan);

// Reads a key to scan it (full access, with the ownership fall-back) and logs it as
// "[tag][0x<view>] root\path"; a key that cannot be opened or queried is logged as
// "[tag] Open : 0x%x -- Query : 0x%x" and gives false.
bool ReadScannedKey(HKEY root, const std::wstring& key_path, std::uint32_t view, const std::wstring& tag,
                    const ScanContext& scan, RegKey& key);

// The fields every entry of one read key shares: root, names, path, view, signature, display
// path, tag, category and user label.
RegistryEntry PrepareEntry(HKEY root, const std::wstring& root_name, const std::wstring& key_path, std::uint32_t view,
                           const std::wstring& tag, std::uint32_t category, const std::wstring& user_label = L"");

// The files a command names, as every registry scanner cuts it: the whole text normalised, split,
// and the first file normalised again. `normalised` (when given) receives the normalised text.
std::vector<FileRecord> CommandFiles(const ScanContext& scan, const std::wstring& command,
                                     std::wstring* normalised = nullptr);

// Marks for the quarantine the files an entry names when the entry was condemned without judging
// its files (a name list, a hidden value): every existing file except what a white list vouches
// for and the shared service host, so that a system program the malware named is never taken away.
void MarkFilesNobodyVouchesFor(const ClassifyContext& classify, std::int32_t category, std::vector<FileRecord>& files);
