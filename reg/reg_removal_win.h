#pragma once
// Removing and repairing flagged registry entries in Delete mode, each change preceded by a .reg
// backup in the quarantine folder that the registry editor imports back.
#include <windows.h>

#include "detect/scan_context_win.h"
#include "reg/reg_key.h"
#include "report/run_manifest.h"
#include "report/scan_objects.h"

// The predefined root of a record's 32-bit root value (sign-extended, as the handles are defined).
HKEY RootHandle(std::uint32_t root);
std::uint32_t RootValue(HKEY root);

// The manifest item of a change to the entry's key or value, its backup the entry's backup_file.
ManifestItem RegistryChangeItem(const RegistryEntry& entry, ManifestKind kind);

// The bytes of a .reg file holding `blocks`: UTF-16LE with its byte-order mark and the header.
std::string RegBackupBytes(const std::wstring& blocks);
// Writes the entry's .reg backup holding `blocks` under its first free name (never one that
// exists; only a taken name moves on to the next counter), flushed and read back. 0 with the path,
// or the Windows error with nothing left behind.
std::uint32_t WriteRegBackup(ScanContext& scan, const RegistryEntry& entry, const std::wstring& blocks,
                             std::wstring& path);
// Appends the key's .reg blocks to `text` (only the named value when value_name is not empty; else
// every value and every subkey, recursively). 0, or the error of the first part that was not read
// completely or that the file cannot carry (BackupBlockError).
std::uint32_t ExportKey(const RegKey& key, std::wstring& text, const std::wstring& value_name);

// The common start of every removal: Scan mode records "FOUND", Delete mode an unselected entry
// "NOT SELECTED" (both recorded, false); true when the caller goes on to change the registry.
// removal_result is 1 until a change sets it.
bool StartRemoval(RegistryEntry& entry, ScanContext& scan);
// The outcome of a deletion as status ("DELETED" or "ERROR [0x%x]") and log line (done_line with
// `what`, or error_line with the code).
void RecordDeletion(RegistryEntry& entry, ScanContext& scan, const wchar_t* done_line, const wchar_t* error_line,
                    const std::wstring& what);

// Each records the entry with its status in objects.registry_entries. Scan mode: "FOUND"; Delete
// mode and not selected: "NOT SELECTED"; else the backup, then the change: "DELETED", "REPLACED (...)",
// or "ERROR [0x%x]" — also when the backup could not be written, and then nothing is changed.
void RemoveValue(RegistryEntry& entry, ScanContext& scan);
void RemoveKey(RegistryEntry& entry, ScanContext& scan);
void ReplaceValue(RegistryEntry& entry, ScanContext& scan);
