#include "reg/reg_access_win.h"

#include <aclapi.h>
#include <winternl.h>

#include <atomic>
#include <cstdarg>

#include "platform/handles_win.h"
#include "platform/parallel_jobs_win.h"
#include "platform/process_bits_win.h"
#include "platform/security_text_win.h"

namespace {

std::atomic<const KeySecurityJournal*> g_key_journal{nullptr};

// The saved descriptor handed to the journal; true without one.
bool JournalRecords(HKEY root, const std::wstring& path, std::uint32_t view, const std::vector<std::uint8_t>& saved) {
  const KeySecurityJournal* journal = g_key_journal.load();
  if (journal == nullptr || journal->record == nullptr) return true;
  const std::wstring sddl = OwnerAndDaclText(const_cast<std::uint8_t*>(saved.data()));
  return !sddl.empty() && journal->record(journal->context, root, path, view, sddl);
}

constexpr std::uint32_t kMaxKeyNameChars = 255;
constexpr std::uint32_t kMaxValueNameChars = 16383;
// A value rewritten between two calls (a watchdog restoring its entry) is read again with the size
// the registry reports; a writer that changes it this many times in a row makes the read fail
// rather than loop.
constexpr int kMaxValueReads = 8;
constexpr std::size_t kFirstDataSize = 4096;
constexpr SECURITY_INFORMATION kOwnerAndDacl = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

std::wstring RootName(HKEY root) {
  if (root == HKEY_CURRENT_USER) return L"HKCU";
  if (root == HKEY_LOCAL_MACHINE) return L"HKLM";
  if (root == HKEY_CLASSES_ROOT) return L"HKCR";
  if (root == HKEY_USERS) return L"HKUS";
  return {};
}

void Log(RegKey& key, const wchar_t* format, ...) {
  if (key.log == nullptr || !key.log->enabled) return;
  va_list args;
  va_start(args, format);
  key.log->AppendLine(FormatLogMessage(format, args));
  va_end(args);
}

// Opens the key (read-only: enumerate and query; else full access) and records in `key` what it is,
// the open status and, unless the key is missing or refused, the query status and counts. The
// handle goes to the caller, who holds it for one operation.
KeyHandle OpenKeyHandle(HKEY root, const std::wstring& path, std::uint32_t view, bool read_only, RegKey& key) {
  key.root = reinterpret_cast<std::uintptr_t>(root);
  key.path = path;
  key.view = view;
  key.display_path = DisplayPath(path, view);
  key.root_name = RootName(root);
  REGSAM mask = ViewFlags(view) | (read_only ? (KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE) : KEY_ALL_ACCESS);
  KeyHandle handle;
  key.open_status = RegOpenKeyExW(root, path.c_str(), 0, mask, handle.put());
  if (key.open_status != ERROR_FILE_NOT_FOUND && key.open_status != ERROR_ACCESS_DENIED) {
    DWORD subkeys = 0;
    DWORD values = 0;
    key.query_status = RegQueryInfoKeyW(handle.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                                        nullptr, nullptr, nullptr, nullptr);
    if (key.query_status == ERROR_SUCCESS) {
      key.subkey_count = subkeys;
      key.value_count = values;
    }
  }
  return handle;
}

// Opens the key; after a refusal, once, unlocks it and opens again.
KeyHandle OpenWithFallBack(HKEY root, const std::wstring& path, std::uint32_t view, bool read_only, RegKey& key) {
  KeyHandle handle = OpenKeyHandle(root, path, view, read_only, key);
  if (key.open_status != ERROR_ACCESS_DENIED) return handle;
  key.saved_security = TakeKeyOwnership(key.owner, root, path, view);
  key.security_changed = !key.saved_security.empty();
  if (!key.security_changed) return handle;
  return OpenKeyHandle(root, path, view, read_only, key);
}

void RestoreIfChanged(HKEY root, const std::wstring& path, std::uint32_t view, RegKey& key) {
  if (!key.security_changed) return;
  RestoreKeySecurity(key.saved_security, root, path, view);
  key.saved_security.clear();
  key.security_changed = false;
}

// Reads value `index` (name, type and data) in one call, again with the reported size while its
// data grows between calls. The status of the last call; `value` is filled only on success.
LONG EnumValue(HKEY handle, DWORD index, std::vector<wchar_t>& name, std::vector<std::uint8_t>& buffer,
               RegValue& value) {
  LONG result = ERROR_MORE_DATA;
  for (int attempt = 0; attempt < kMaxValueReads && result == ERROR_MORE_DATA; ++attempt) {
    DWORD name_length = static_cast<DWORD>(name.size());
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(buffer.size());
    result = RegEnumValueW(handle, index, name.data(), &name_length, nullptr, &type, buffer.data(), &size);
    if (result == ERROR_MORE_DATA) {
      buffer.resize(size > buffer.size() ? size : buffer.size() * 2);
    } else if (result == ERROR_SUCCESS) {
      value.name.assign(name.data(), name_length);
      value.type = type;
      value.data.assign(buffer.begin(), buffer.begin() + size);
    }
  }
  return result;
}

// Reads one value's type and data, again with the reported size while its data grows between
// calls; the type also for a value of no data.
LONG QueryCurrentValue(HKEY handle, const std::wstring& name, std::uint32_t& type, std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> buffer;
  LONG result = ERROR_MORE_DATA;
  for (int attempt = 0; attempt < kMaxValueReads && result == ERROR_MORE_DATA; ++attempt) {
    DWORD read_type = 0;
    DWORD size = static_cast<DWORD>(buffer.size());
    result = RegQueryValueExW(handle, name.c_str(), nullptr, &read_type, buffer.empty() ? nullptr : buffer.data(),
                              &size);
    // The first call only asks for the size (no buffer yet): a non-empty value needs a second one.
    if (result == ERROR_SUCCESS && buffer.empty() && size != 0) result = ERROR_MORE_DATA;
    if (result == ERROR_MORE_DATA) {
      buffer.resize(size > buffer.size() ? size : buffer.size() * 2 + 2);
    } else if (result == ERROR_SUCCESS) {
      buffer.resize(size);
      type = read_type;
      data = std::move(buffer);
    }
  }
  return result;
}

// RegSetValueExW and RegDeleteValueW take the name up to its first NUL, which names another
// value; the native calls take the counted name.
bool HasEmbeddedNul(const std::wstring& name) { return name.find(L'\0') != std::wstring::npos; }

using NtSetValueKeyFn = NTSTATUS(NTAPI*)(HANDLE, PUNICODE_STRING, ULONG, ULONG, PVOID, ULONG);
using NtDeleteValueKeyFn = NTSTATUS(NTAPI*)(HANDLE, PUNICODE_STRING);
using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(NTSTATUS);

template <typename Function>
Function NtdllFunction(const char* name) {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(ntdll, name)))
                          : nullptr;
}

std::int32_t DosError(NTSTATUS status) {
  if (status == 0) return ERROR_SUCCESS;
  auto to_dos = NtdllFunction<RtlNtStatusToDosErrorFn>("RtlNtStatusToDosError");
  return to_dos != nullptr ? static_cast<std::int32_t>(to_dos(status)) : ERROR_GEN_FAILURE;
}

UNICODE_STRING CountedName(const std::wstring& name) {
  UNICODE_STRING counted;
  counted.Buffer = const_cast<wchar_t*>(name.data());
  counted.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  counted.MaximumLength = counted.Length;
  return counted;
}

std::int32_t SetNamedValue(HKEY handle, const std::wstring& name, const void* data, std::uint32_t size,
                           std::uint32_t type) {
  if (!HasEmbeddedNul(name)) {
    return RegSetValueExW(handle, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
  }
  if (name.size() > kMaxValueNameChars) return ERROR_INVALID_PARAMETER;
  auto set = NtdllFunction<NtSetValueKeyFn>("NtSetValueKey");
  if (set == nullptr) return ERROR_INVALID_FUNCTION;
  UNICODE_STRING counted = CountedName(name);
  return DosError(set(handle, &counted, 0, type, const_cast<void*>(data), size));
}

std::int32_t DeleteNamedValue(HKEY handle, const std::wstring& name) {
  if (!HasEmbeddedNul(name)) return RegDeleteValueW(handle, name.c_str());
  if (name.size() > kMaxValueNameChars) return ERROR_INVALID_PARAMETER;
  auto remove = NtdllFunction<NtDeleteValueKeyFn>("NtDeleteValueKey");
  if (remove == nullptr) return ERROR_INVALID_FUNCTION;
  UNICODE_STRING counted = CountedName(name);
  return DosError(remove(handle, &counted));
}

// Opens the key for full access and runs one change on it. The key is tried as it is first: only
// a refused open unlocks it, and then its owner and list go back after the change, whether the
// change worked or not. The change's result, or the open error when the key cannot be opened.
template <typename Change>
std::int32_t ChangeKey(HKEY root, const std::wstring& path, std::uint32_t view, const void* owner, Change change) {
  std::vector<std::uint8_t> saved;
  KeyHandle handle;
  std::int32_t result = RegOpenKeyExW(root, path.c_str(), 0, ViewFlags(view) | KEY_ALL_ACCESS, handle.put());
  if (result == ERROR_ACCESS_DENIED) {
    saved = TakeKeyOwnership(owner, root, path, view);
    if (!saved.empty()) result = RegOpenKeyExW(root, path.c_str(), 0, ViewFlags(view) | KEY_ALL_ACCESS, handle.put());
  }
  if (result == ERROR_SUCCESS) result = change(handle.get());
  // Closed before the owner goes back, as the key was opened through the unlocked list.
  handle.reset();
  RestoreKeySecurity(saved, root, path, view);
  return result;
}

using RegDeleteKeyExFn = LONG(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);

// The extended delete exists from XP x64 and Vista on; without it the 32-bit view cannot be
// addressed at all.
std::int32_t DeleteEmptyKey(HKEY parent, const std::wstring& name, std::uint32_t view) {
  HMODULE advapi = LoadLibraryW(L"Advapi32.dll");
  auto delete_ex = advapi != nullptr ? reinterpret_cast<RegDeleteKeyExFn>(
                                           reinterpret_cast<void*>(GetProcAddress(advapi, "RegDeleteKeyExW")))
                                     : nullptr;
  const std::uint32_t flags = ViewFlags(view);
  std::int32_t result;
  if (delete_ex != nullptr) {
    result = delete_ex(parent, name.c_str(), flags, 0);
  } else if (flags == kView32) {
    result = ERROR_INVALID_HANDLE;
  } else {
    result = RegDeleteKeyW(parent, name.c_str());
  }
  if (advapi != nullptr) FreeLibrary(advapi);
  return result;
}

// Deletes every subkey of an open key, then the key itself through its parent.
std::int32_t DeleteOpenTree(HKEY handle, HKEY parent, const std::wstring& name, const void* owner,
                            std::uint32_t view) {
  for (;;) {
    wchar_t subkey[kMaxKeyNameChars + 1] = {};
    DWORD length = kMaxKeyNameChars;
    LONG result = RegEnumKeyExW(handle, 0, subkey, &length, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) return DeleteEmptyKey(parent, name, view);
    if (result != ERROR_SUCCESS) return result;
    std::int32_t deleted = DeleteSubkeyTree(handle, subkey, owner, view);
    if (deleted != ERROR_SUCCESS) return deleted;
  }
}

// An absolute descriptor whose access list lets the owner and SYSTEM do everything. Used instead
// of an empty (null) list, which would open a malware-locked key to every program for the time of
// the operation. It owns the memory of its list and of the SYSTEM SID (no handle), hence its own
// release here rather than an owner of platform/handles_win.h.
struct OwnerOnlyDescriptor {
  SECURITY_DESCRIPTOR descriptor;
  PACL acl = nullptr;
  PSID system = nullptr;
  bool valid = false;
  OwnerOnlyDescriptor() = default;
  OwnerOnlyDescriptor(const OwnerOnlyDescriptor&) = delete;
  OwnerOnlyDescriptor& operator=(const OwnerOnlyDescriptor&) = delete;
  ~OwnerOnlyDescriptor() {
    if (acl != nullptr) LocalFree(acl);
    if (system != nullptr) FreeSid(system);
  }
};

void BuildOwnerOnly(const void* owner, OwnerOnlyDescriptor& result) {
  SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
  if (!AllocateAndInitializeSid(&nt_authority, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &result.system)) {
    return;
  }
  EXPLICIT_ACCESSW entries[2] = {};
  for (EXPLICIT_ACCESSW& entry : entries) {
    entry.grfAccessPermissions = KEY_ALL_ACCESS;
    entry.grfAccessMode = SET_ACCESS;
    entry.grfInheritance = NO_INHERITANCE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_USER;
  }
  entries[0].Trustee.ptstrName = static_cast<LPWSTR>(const_cast<void*>(owner));
  entries[1].Trustee.ptstrName = static_cast<LPWSTR>(result.system);
  if (SetEntriesInAclW(2, entries, nullptr, &result.acl) != ERROR_SUCCESS) return;
  if (!InitializeSecurityDescriptor(&result.descriptor, SECURITY_DESCRIPTOR_REVISION)) return;
  if (!SetSecurityDescriptorDacl(&result.descriptor, TRUE, result.acl, FALSE)) return;
  result.valid = IsValidSecurityDescriptor(&result.descriptor) != FALSE;
}


// The Administrators group, owner of the machine's keys: the owner a key gets back when its
// previous owner could not be seen. Built from its parts, which Windows 2000 has too.
struct AdministratorsSid {
  PSID sid = nullptr;
  AdministratorsSid() {
    SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
    if (!AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                                  0, 0, &sid)) {
      sid = nullptr;
    }
  }
  AdministratorsSid(const AdministratorsSid&) = delete;
  AdministratorsSid& operator=(const AdministratorsSid&) = delete;
  ~AdministratorsSid() {
    if (sid != nullptr) FreeSid(sid);
  }
};

// The parts of the key's descriptor that `parts` names, self-relative; empty when refused.
std::vector<std::uint8_t> ReadSecurity(HKEY handle, SECURITY_INFORMATION parts) {
  std::vector<std::uint8_t> descriptor;
  DWORD size = 0;
  if (RegGetKeySecurity(handle, parts, nullptr, &size) != ERROR_INSUFFICIENT_BUFFER || size == 0) return descriptor;
  descriptor.assign(size, 0);
  if (RegGetKeySecurity(handle, parts, descriptor.data(), &size) != ERROR_SUCCESS) descriptor.clear();
  return descriptor;
}

LONG SetOwnerOf(HKEY handle, const void* sid) {
  SECURITY_DESCRIPTOR descriptor;
  if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION)) return GetLastError();
  if (!SetSecurityDescriptorOwner(&descriptor, const_cast<void*>(sid), FALSE)) return GetLastError();
  return RegSetKeySecurity(handle, OWNER_SECURITY_INFORMATION, &descriptor);
}

// Opens the key with WRITE_OWNER alone (all that the take-ownership privilege grants) and makes
// `sid` its owner.
LONG SetKeyOwner(HKEY root, const std::wstring& path, std::uint32_t view, const void* sid) {
  KeyHandle handle;
  LONG result = RegOpenKeyExW(root, path.c_str(), 0, ViewFlags(view) | WRITE_OWNER, handle.put());
  if (result != ERROR_SUCCESS) return result;
  return SetOwnerOf(handle.get(), sid);
}

struct SubkeyName {
  LONG result = ERROR_NO_MORE_ITEMS;
  std::wstring name;
};

SubkeyName ReadSubkeyName(HKEY handle, DWORD index) {
  SubkeyName subkey;
  wchar_t name[kMaxKeyNameChars + 1] = {};
  DWORD length = kMaxKeyNameChars + 1;
  subkey.result = RegEnumKeyExW(handle, index, name, &length, nullptr, nullptr, nullptr, nullptr);
  if (subkey.result == ERROR_SUCCESS) subkey.name.assign(name, length);
  return subkey;
}

// Every name of a key with thousands of subkeys (the class identifiers), by index. Each name is
// one request, and where the registry answers each after a round trip, several requests under way
// at once list such a key several times sooner. Empty for a smaller key, which is listed in turn.
std::vector<SubkeyName> ListManySubkeys(HKEY handle, DWORD count) {
  constexpr DWORD kManySubkeys = 512;
  constexpr unsigned kListingThreads = 4;
  std::vector<SubkeyName> names;
  if (count < kManySubkeys) return names;
  names.resize(count);
  auto read = [&names, handle](std::size_t index) { names[index] = ReadSubkeyName(handle, static_cast<DWORD>(index)); };
  ForEachInParallel(count, kListingThreads, read);
  return names;
}

}  // namespace

std::int32_t OpenKey(HKEY root, const std::wstring& path, std::uint32_t view, bool read_only, RegKey& key) {
  OpenKeyHandle(root, path, view, read_only, key);
  return key.open_status;
}

void ReadKey(bool read_only, HKEY root, const std::wstring& path, std::uint32_t view, const void* owner, RegKey& key) {
  key.subkeys.clear();
  key.values.clear();
  key.subkey_count = 0;
  key.value_count = 0;
  key.owner = owner;
  Log(key, L"[REG] Parsing... : %s", path.c_str());
  KeyHandle handle = OpenWithFallBack(root, path, view, read_only, key);
  key.read_status = key.open_status;
  if (key.open_status == ERROR_SUCCESS) {
    key.read_status = key.query_status;
    // A part that cannot be read makes the read incomplete; a key that shrinks while it is read
    // (no more items before the count) does not.
    auto failed = [&key](LONG result) {
      if (key.read_status == ERROR_SUCCESS) key.read_status = result;
    };
    Log(key, L"[REG] SubKeys: %d", key.subkey_count);
    std::vector<SubkeyName> listed = ListManySubkeys(handle.get(), key.subkey_count);
    for (DWORD index = 0; index < key.subkey_count; ++index) {
      SubkeyName subkey = listed.empty() ? ReadSubkeyName(handle.get(), index) : std::move(listed[index]);
      if (subkey.result == ERROR_NO_MORE_ITEMS) break;
      if (subkey.result != ERROR_SUCCESS) {
        Log(key, L"[REG]SK%d : ERROR", index);
        failed(subkey.result);
        continue;
      }
      Log(key, L"[REG]SK%d : %s", index, subkey.name.c_str());
      key.subkeys.push_back(std::move(subkey.name));
    }
    Log(key, L"[REG] Values: %d", key.value_count);
    std::vector<wchar_t> name(kMaxValueNameChars + 1);
    std::vector<std::uint8_t> buffer(kFirstDataSize);
    for (DWORD index = 0; index < key.value_count; ++index) {
      RegValue value;
      LONG result = EnumValue(handle.get(), index, name, buffer, value);
      if (result == ERROR_NO_MORE_ITEMS) break;
      if (result != ERROR_SUCCESS) {
        Log(key, L"[REG]VL%d : ERROR", index);
        failed(result);
        continue;
      }
      Log(key, L"[REG]VL%d : %s [TYPE %d ; DATA %d]", index, value.name.c_str(), value.type,
          static_cast<unsigned>(value.data.size()));
      value.text = ValueText(value.data.data(), static_cast<std::uint32_t>(value.data.size()), value.type);
      Log(key, L"[REG]VL%d : DATA [%s]", index, value.text.c_str());
      key.values.push_back(std::move(value));
    }
  }
  // Closed before the owner and list go back, as the key was opened through the unlocked list.
  handle.reset();
  RestoreIfChanged(root, path, view, key);
}

bool QueryValue(HKEY root, const std::wstring& path, std::uint32_t view, const void* owner, RegValue& value,
                RegKey& key) {
  key.owner = owner;
  KeyHandle handle = OpenWithFallBack(root, path, view, false, key);
  if (key.open_status == ERROR_SUCCESS) {
    value.data.clear();
    value.text.clear();
    key.query_status = QueryCurrentValue(handle.get(), value.name, value.type, value.data);
    if (key.query_status == ERROR_SUCCESS) {
      value.text = ValueText(value.data.data(), static_cast<std::uint32_t>(value.data.size()), value.type);
    }
  }
  handle.reset();
  RestoreIfChanged(root, path, view, key);
  return key.open_status == ERROR_SUCCESS && key.query_status == ERROR_SUCCESS;
}

std::int32_t SetValue(RegKey& key, const std::wstring& name, const void* data, std::uint32_t size, std::uint32_t type) {
  bool opened = false;
  std::int32_t result = ChangeKey(reinterpret_cast<HKEY>(key.root), key.path, key.view, key.owner, [&](HKEY handle) {
    opened = true;
    return SetNamedValue(handle, name, data, size, type);
  });
  return opened ? result : kErrorBadKey;
}

std::int32_t DeleteValue(RegKey& key, const std::wstring& name) {
  bool opened = false;
  std::int32_t result = ChangeKey(reinterpret_cast<HKEY>(key.root), key.path, key.view, key.owner, [&](HKEY handle) {
    opened = true;
    return DeleteNamedValue(handle, name);
  });
  return opened ? result : kErrorBadKey;
}

std::int32_t DeleteKeyTree(RegKey& key) {
  if (key.path.empty()) return kErrorBadKey;
  HKEY root = reinterpret_cast<HKEY>(key.root);
  return ChangeKey(root, key.path, key.view, key.owner, [&](HKEY handle) {
    return DeleteOpenTree(handle, root, key.path, key.owner, key.view);
  });
}

std::int32_t DeleteSubkeyTree(HKEY parent, const std::wstring& name, const void* owner, std::uint32_t view) {
  if (name.empty()) return kErrorBadKey;
  return ChangeKey(parent, name, view, owner,
                   [&](HKEY handle) { return DeleteOpenTree(handle, parent, name, owner, view); });
}

const KeySecurityJournal* SetKeySecurityJournal(const KeySecurityJournal* journal) {
  const KeySecurityJournal* previous = g_key_journal.load();
  g_key_journal.store(journal);
  return previous;
}

std::vector<std::uint8_t> TakeKeyOwnership(const void* owner, HKEY root, const std::wstring& path,
                                           std::uint32_t view) {
  std::vector<std::uint8_t> saved;
  if (owner == nullptr) return saved;
  view &= kView64 | kView32;
  {
    KeyHandle handle;
    if (RegOpenKeyExW(root, path.c_str(), 0, ViewFlags(view) | READ_CONTROL, handle.put()) == ERROR_SUCCESS) {
      saved = ReadSecurity(handle.get(), kOwnerAndDacl);
    }
  }
  const bool owner_known = !saved.empty();
  // Kept where a run cut short can still find it, before the first change. A key that hides even
  // its owner cannot be recorded before the owner changes: its list is recorded as soon as it can
  // be read, before it is replaced.
  if (owner_known && !JournalRecords(root, path, view, saved)) return {};
  if (SetKeyOwner(root, path, view, owner) != ERROR_SUCCESS) return {};

  // As owner the program may read and write the list whatever it says.
  KeyHandle handle;
  if (RegOpenKeyExW(root, path.c_str(), 0, ViewFlags(view) | READ_CONTROL | WRITE_DAC, handle.put()) == ERROR_SUCCESS &&
      !owner_known) {
    saved = ReadSecurity(handle.get(), DACL_SECURITY_INFORMATION);
  }
  OwnerOnlyDescriptor unlocked;
  if (handle && !saved.empty() && (owner_known || JournalRecords(root, path, view, saved))) {
    BuildOwnerOnly(owner, unlocked);
  }
  if (!unlocked.valid ||
      RegSetKeySecurity(handle.get(), DACL_SECURITY_INFORMATION, &unlocked.descriptor) != ERROR_SUCCESS) {
    // Without the old list the key could never be given back what it had: it stays locked, and
    // its owner goes back.
    handle.reset();
    if (!saved.empty()) {
      RestoreKeySecurity(saved, root, path, view);
    } else {
      AdministratorsSid administrators;
      if (administrators.sid != nullptr) SetKeyOwner(root, path, view, administrators.sid);
    }
    return {};
  }
  return saved;
}

void RestoreKeySecurity(const std::vector<std::uint8_t>& saved, HKEY root, const std::wstring& path,
                        std::uint32_t view) {
  if (saved.empty()) return;
  auto* descriptor = const_cast<std::uint8_t*>(saved.data());
  if (!IsValidSecurityDescriptor(descriptor)) return;
  PSID saved_owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(descriptor, &saved_owner, &defaulted)) saved_owner = nullptr;
  view &= kView64 | kView32;
  KeyHandle handle;
  if (RegOpenKeyExW(root, path.c_str(), 0, ViewFlags(view) | WRITE_DAC | WRITE_OWNER, handle.put()) != ERROR_SUCCESS) return;
  // The owner and the list in two calls: an owner the program may not set (another account, when
  // the restore privilege is missing) must not keep the list from going back. The owner goes
  // first, as some systems rebuild the descriptor's flags (a protected list) when only the owner
  // is set.
  if (saved_owner != nullptr) {
    SetOwnerOf(handle.get(), saved_owner);
  } else {
    AdministratorsSid administrators;
    if (administrators.sid != nullptr) SetOwnerOf(handle.get(), administrators.sid);
  }
  RegSetKeySecurity(handle.get(), DACL_SECURITY_INFORMATION, descriptor);
}

std::wstring KeySecurityText(HKEY root, const std::wstring& path, std::uint32_t view) {
  KeyHandle handle;
  view &= kView64 | kView32;
  if (RegOpenKeyExW(root, path.c_str(), 0, view | READ_CONTROL, handle.put()) != ERROR_SUCCESS) return std::wstring();
  std::vector<std::uint8_t> held = ReadSecurity(handle.get(), kOwnerAndDacl);
  return held.empty() ? std::wstring() : OwnerAndDaclText(held.data());
}

std::uint32_t PutKeySecurityBack(HKEY root, const std::wstring& path, std::uint32_t view, const std::wstring& sddl) {
  const std::vector<std::uint8_t> wanted = DescriptorFromText(sddl);
  if (wanted.empty()) return ERROR_INVALID_DATA;
  view &= kView64 | kView32;
  auto current = [&]() { return KeySecurityText(root, path, view); };
  // Compared as the system writes them, so that two spellings of one descriptor agree.
  const std::wstring expected = OwnerAndDaclText(const_cast<std::uint8_t*>(wanted.data()));
  if (current() == expected) return 0;
  KeyHandle exists;
  const LONG opened = RegOpenKeyExW(root, path.c_str(), 0, view | KEY_QUERY_VALUE, exists.put());
  if (opened == ERROR_FILE_NOT_FOUND) return ERROR_FILE_NOT_FOUND;
  exists.reset();
  RestoreKeySecurity(wanted, root, path, view);
  return current() == expected ? 0 : ERROR_ACCESS_DENIED;
}
