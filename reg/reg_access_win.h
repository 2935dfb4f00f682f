#pragma once
// Reading and changing registry keys, taking ownership of keys that lock the program out.
#include <windows.h>

#include "reg/reg_key.h"

// Opens the key (read-only: enumerate and query; else full access), reads its counts and closes it
// again: the operations below hold a key open only while they run. Returns the open status (2
// missing, 5 access denied).
std::int32_t OpenKey(HKEY root, const std::wstring& path, std::uint32_t view, bool read_only, RegKey& key);

// Reads every subkey name and value of a key. A key that refuses the read is unlocked for the
// time of the read (ownership taken, access for the program's user) and then gets its owner and
// list back. key.read_status is 0 only when every subkey name and every value was read; a value
// whose size changes between calls (a watchdog rewriting it) is read again with the new size.
void ReadKey(bool read_only, HKEY root, const std::wstring& path, std::uint32_t view, const void* owner, RegKey& key);

// Reads one value with its type, also when its data is empty (the key is opened for full access,
// with the same fall-back). True when read.
bool QueryValue(HKEY root, const std::wstring& path, std::uint32_t view, const void* owner, RegValue& value,
                RegKey& key);

// Writes or deletes one value of key.root\key.path (the counted name: a name with an embedded NUL
// is that name, not its first part); 1010 when the key cannot be opened. Each first tries the key
// as it is; only a refused open unlocks it, and its owner and list go back afterwards, also when
// the change failed.
std::int32_t SetValue(RegKey& key, const std::wstring& name, const void* data, std::uint32_t size, std::uint32_t type);
std::int32_t DeleteValue(RegKey& key, const std::wstring& name);

// Deletes key.path with all its subkeys; 1010 for an empty path (a root is never deleted). Keys
// that refuse are unlocked level by level, as above.
std::int32_t DeleteKeyTree(RegKey& key);
std::int32_t DeleteSubkeyTree(HKEY parent, const std::wstring& name, const void* owner, std::uint32_t view);

// Where a key's owner and access list are kept before an unlock replaces them: `record` is called
// with the key and its descriptor as SDDL before anything changes, and an unlock whose record
// fails is not made (the key stays as it is). A removal run records into its manifest, so that a
// run cut short while a key was unlocked can be undone; without a journal (a Scan) the descriptor
// is held in memory only.
struct KeySecurityJournal {
  bool (*record)(void* context, HKEY root, const std::wstring& path, std::uint32_t view, const std::wstring& sddl) =
      nullptr;
  void* context = nullptr;
};
// The journal every unlock of this process uses from now on; null for none. Returns the previous.
const KeySecurityJournal* SetKeySecurityJournal(const KeySecurityJournal* journal);

// Makes the owner the key's owner and gives the key an access list that lets only the owner and
// SYSTEM in; returns the key's previous owner and access list (one self-relative descriptor),
// empty when the key could not be unlocked. The key is addressed in its own view. When the key
// refuses even to show its owner, the take-ownership right alone changes the owner and the list is
// read as owner; the saved descriptor then has no owner.
std::vector<std::uint8_t> TakeKeyOwnership(const void* owner, HKEY root, const std::wstring& path,
                                           std::uint32_t view);
// Puts a saved owner and access list back (owner Administrators when the saved descriptor has
// none: the previous owner could not be seen); silent on failure. Giving a key back to another
// account (SYSTEM) needs the restore privilege, which the program enables at start-up.
void RestoreKeySecurity(const std::vector<std::uint8_t>& saved, HKEY root, const std::wstring& path,
                        std::uint32_t view);

// The key's owner and access list as SDDL; empty when they cannot be read.
std::wstring KeySecurityText(HKEY root, const std::wstring& path, std::uint32_t view);

// Gives the key the owner and access list of `sddl` (a kKeySecurity item of a run's manifest).
// 0 when the key then holds them (also when it held them already); ERROR_FILE_NOT_FOUND for a
// missing key, ERROR_INVALID_DATA for text that is no descriptor, else ERROR_ACCESS_DENIED.
std::uint32_t PutKeySecurityBack(HKEY root, const std::wstring& path, std::uint32_t view, const std::wstring& sddl);
