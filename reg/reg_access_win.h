#pragma once
// Reading and changing registry keys, taking ownership of keys that lock the program out.
#include <windows.h>

#include "reg/reg_key.h"

// Opens the key (read-only: enumerate and query; else full access), reads its counts and closes it
// again: the operations below hold a key open only while they run. Returns the open status (2
// missing, 5 access denied).
std::int32_t OpenKey(HKEY root, const std::wstring& path, std::uint32_t view, bool read_only, RegKey& key);

// Reads every subkey name and value of a key. A key that refuses the read is unlocked for the
// time of the read (ownership taken, access for the program's user) and then gets its list back.
void ReadKey(bool read_only, HKEY root, const std::wstring& path, std::uint32_t view, const void* owner, RegKey& key);

// Reads one value (the key is opened for full access, with the same fall-back). True when read.
bool QueryValue(HKEY root, const std::wstring& path, std::uint32_t view, const void* owner, RegValue& value,
                RegKey& key);

// Writes or deletes one value of key.root\key.path; 1010 when the key cannot be opened.
std::int32_t SetValue(RegKey& key, const std::wstring& name, const void* data, std::uint32_t size, std::uint32_t type);
std::int32_t DeleteValue(RegKey& key, const std::wstring& name);

// Deletes key.path with all its subkeys; 1010 for an empty path (a root is never deleted).
std::int32_t DeleteKeyTree(RegKey& key);
std::int32_t DeleteSubkeyTree(HKEY parent, const std::wstring& name, const void* owner, std::uint32_t view);

// Makes the owner the key's owner and gives the key an access list that lets only the owner and
// SYSTEM in; returns the key's previous security descriptor (its access list), empty when the key
// could not be unlocked. Always through the 64-bit view.
std::vector<std::uint8_t> TakeKeyOwnership(const void* owner, HKEY root, const std::wstring& path);
// Puts a saved access list back; silent on failure.
void RestoreKeyDacl(const std::vector<std::uint8_t>& saved, HKEY root, const std::wstring& path);
