#pragma once
// The second way of the three registry removals, for a key the registry functions refuse: the
// enclosing key saved to a hive file (by the caller), the file copied to the quarantine folder,
// edited, written and restored over the live key. Between the save and the restore nobody else may
// change that key: the restore puts back the whole saved key.
#include "detect/scan_context_win.h"
#include "hive/hive_key_win.h"
#include "report/scan_objects.h"

// The registry calls the hive path saves and restores through: the scan's own when a test gave
// them, else the system's.
HiveRegistryCalls ScanHiveCalls(const ScanContext& scan);

// As their namesakes of the registry functions' way, on the key `hive_key` holds (for RemoveKey
// the parent of the key to delete, entry.value_name naming the subkey). Scan mode: "FOUND"; Delete
// mode and not selected: "NOT SELECTED"; else the saved file is copied to a .dat backup in the
// quarantine folder (compared with the file before anything is edited), edited, written back,
// closed and restored over the live key (the entry's key path; for ReplaceValue with
// restore_from_path, restore_path). The entry then reads "DELETED", "REPLACED (...)", "ALREADY SET
// (...)" (equal data: nothing is written) or "ERROR [0x%x]"; it is recorded in
// objects.registry_entries. A closed HiveKey is never used: the removal fails with
// ERROR_INVALID_HANDLE. After a successful write the HiveKey is closed, whatever the restore gave.
void RemoveKey(RegistryEntry& entry, ScanContext& scan, HiveKey& hive_key);
void RemoveValue(RegistryEntry& entry, ScanContext& scan, HiveKey& hive_key);
void ReplaceValue(RegistryEntry& entry, ScanContext& scan, HiveKey& hive_key);

// Sets Start = 4 (disabled) on the service at `service_index` of the Services key that
// `services_key` holds (its file's root), through the same saved file: the previous hive is closed,
// the file opened again at the service's key, the value replaced and the file restored over the
// Services key (the failed entry's key path). Logs the failure to open and does nothing else.
void DisableServiceInHive(const RegistryEntry& failed, HiveKey& services_key, std::uint32_t service_index,
                          ScanContext& scan);

// RemoveKey of the service `entry` names (the Services key's file, entry.value_name the service at
// `service_index` of it); in Delete mode, when that fails, DisableServiceInHive in its place. The
// entry recorded last is the outcome: the disabling's, or the failed removal's when the disabling
// could not even open the service's key.
void RemoveServiceKeyInHive(RegistryEntry& entry, HiveKey& services_key, std::uint32_t service_index,
                            ScanContext& scan);
