#include "reg/reg_access_win.h"

#include <aclapi.h>

#include <cstdarg>

#include "platform/handles_win.h"

namespace {

constexpr std::uint32_t kMaxKeyNameChars = 255;
constexpr std::uint32_t kMaxValueNameChars = 16383;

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
  REGSAM mask = view | (read_only ? (KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE) : KEY_ALL_ACCESS);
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
  key.saved_dacl = TakeKeyOwnership(key.owner, root, path);
  key.dacl_changed = true;
  return OpenKeyHandle(root, path, view, read_only, key);
}

void RestoreIfChanged(HKEY root, const std::wstring& path, RegKey& key) {
  if (!key.dacl_changed) return;
  RestoreKeyDacl(key.saved_dacl, root, path);
  key.saved_dacl.clear();
  key.dacl_changed = false;
}

using RegDeleteKeyExFn = LONG(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);

// The extended delete exists from XP x64 and Vista on; without it the 32-bit view cannot be
// addressed at all.
std::int32_t DeleteEmptyKey(HKEY parent, const std::wstring& name, std::uint32_t view) {
  HMODULE advapi = LoadLibraryW(L"Advapi32.dll");
  auto delete_ex = advapi != nullptr ? reinterpret_cast<RegDeleteKeyExFn>(
                                           reinterpret_cast<void*>(GetProcAddress(advapi, "RegDeleteKeyExW")))
                                     : nullptr;
  std::int32_t result;
  if (delete_ex != nullptr) {
    result = delete_ex(parent, name.c_str(), view, 0);
  } else if (view == kView32) {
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
  if (key.open_status == ERROR_SUCCESS) {
    Log(key, L"[REG] SubKeys: %d", key.subkey_count);
    for (DWORD index = 0; index < key.subkey_count; ++index) {
      wchar_t name[kMaxKeyNameChars + 1] = {};
      DWORD length = kMaxKeyNameChars;
      if (RegEnumKeyExW(handle.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
        Log(key, L"[REG]SK%d : ERROR", index);
        continue;
      }
      Log(key, L"[REG]SK%d : %s", index, name);
      key.subkeys.emplace_back(name, length);
    }
    Log(key, L"[REG] Values: %d", key.value_count);
    std::vector<wchar_t> name(kMaxValueNameChars + 1);
    for (DWORD index = 0; index < key.value_count; ++index) {
      DWORD name_length = kMaxValueNameChars;
      DWORD type = 0;
      DWORD size = kMaxValueNameChars;
      if (RegEnumValueW(handle.get(), index, name.data(), &name_length, nullptr, &type, nullptr, &size) !=
          ERROR_SUCCESS) {
        Log(key, L"[REG]VL%d : ERROR", index);
        continue;
      }
      Log(key, L"[REG]VL%d : %s [TYPE %d ; DATA %d]", index, name.data(), type, size);
      RegValue value;
      value.name.assign(name.data(), name_length);
      value.type = type;
      if (size != 0) {
        value.data.assign(size, 0);
        name_length = kMaxValueNameChars;
        DWORD read_size = size;
        DWORD read_type = type;
        if (RegEnumValueW(handle.get(), index, name.data(), &name_length, nullptr, &read_type, value.data.data(),
                          &read_size) != ERROR_SUCCESS) {
          continue;
        }
        value.type = read_type;
        value.data.resize(read_size);
      }
      value.text = ValueText(value.data.data(), static_cast<std::uint32_t>(value.data.size()), value.type);
      Log(key, L"[REG]VL%d : DATA [%s]", index, value.text.c_str());
      key.values.push_back(std::move(value));
    }
  }
  // Closed before the list goes back, as the key was opened through the unlocked list.
  handle.reset();
  RestoreIfChanged(root, path, key);
}

bool QueryValue(HKEY root, const std::wstring& path, std::uint32_t view, const void* owner, RegValue& value,
                RegKey& key) {
  key.owner = owner;
  KeyHandle handle = OpenWithFallBack(root, path, view, false, key);
  if (key.open_status == ERROR_SUCCESS) {
    DWORD size = 0;
    key.query_status = RegQueryValueExW(handle.get(), value.name.c_str(), nullptr, nullptr, nullptr, &size);
    value.data.clear();
    value.text.clear();
    if (key.query_status == ERROR_SUCCESS && size != 0) {
      std::vector<std::uint8_t> data(size, 0);
      DWORD type = 0;
      key.query_status = RegQueryValueExW(handle.get(), value.name.c_str(), nullptr, &type, data.data(), &size);
      if (key.query_status == ERROR_SUCCESS) {
        data.resize(size);
        value.type = type;
        value.data = std::move(data);
        value.text = ValueText(value.data.data(), static_cast<std::uint32_t>(value.data.size()), value.type);
      }
    }
  }
  handle.reset();
  RestoreIfChanged(root, path, key);
  return key.open_status == ERROR_SUCCESS && key.query_status == ERROR_SUCCESS;
}

std::int32_t SetValue(RegKey& key, const std::wstring& name, const void* data, std::uint32_t size, std::uint32_t type) {
  HKEY root = reinterpret_cast<HKEY>(key.root);
  std::vector<std::uint8_t> saved = TakeKeyOwnership(key.owner, root, key.path);
  std::int32_t result = kErrorBadKey;
  {
    KeyHandle handle;
    if (RegOpenKeyExW(root, key.path.c_str(), 0, key.view | KEY_ALL_ACCESS, handle.put()) == ERROR_SUCCESS) {
      result = RegSetValueExW(handle.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
    }
  }
  RestoreKeyDacl(saved, root, key.path);
  return result;
}

std::int32_t DeleteValue(RegKey& key, const std::wstring& name) {
  HKEY root = reinterpret_cast<HKEY>(key.root);
  std::vector<std::uint8_t> saved = TakeKeyOwnership(key.owner, root, key.path);
  std::int32_t result = kErrorBadKey;
  {
    KeyHandle handle;
    if (RegOpenKeyExW(root, key.path.c_str(), 0, key.view | KEY_ALL_ACCESS, handle.put()) == ERROR_SUCCESS) {
      result = RegDeleteValueW(handle.get(), name.c_str());
    }
  }
  RestoreKeyDacl(saved, root, key.path);
  return result;
}

std::int32_t DeleteKeyTree(RegKey& key) {
  if (key.path.empty()) return kErrorBadKey;
  HKEY root = reinterpret_cast<HKEY>(key.root);
  std::vector<std::uint8_t> saved = TakeKeyOwnership(key.owner, root, key.path);
  std::int32_t result;
  {
    KeyHandle handle;
    result = RegOpenKeyExW(root, key.path.c_str(), 0, key.view | KEY_ALL_ACCESS, handle.put());
    if (result == ERROR_SUCCESS) result = DeleteOpenTree(handle.get(), root, key.path, key.owner, key.view);
  }
  RestoreKeyDacl(saved, root, key.path);
  return result;
}

std::int32_t DeleteSubkeyTree(HKEY parent, const std::wstring& name, const void* owner, std::uint32_t view) {
  if (name.empty()) return kErrorBadKey;
  std::vector<std::uint8_t> saved = TakeKeyOwnership(owner, parent, name);
  std::int32_t result;
  {
    KeyHandle handle;
    result = RegOpenKeyExW(parent, name.c_str(), 0, view | KEY_ALL_ACCESS, handle.put());
    if (result == ERROR_SUCCESS) result = DeleteOpenTree(handle.get(), parent, name, owner, view);
  }
  RestoreKeyDacl(saved, parent, name);
  return result;
}

std::vector<std::uint8_t> TakeKeyOwnership(const void* owner, HKEY root, const std::wstring& path) {
  std::vector<std::uint8_t> saved;
  if (owner == nullptr) return saved;
  SECURITY_DESCRIPTOR owner_descriptor;
  if (!InitializeSecurityDescriptor(&owner_descriptor, SECURITY_DESCRIPTOR_REVISION)) return saved;
  if (!SetSecurityDescriptorOwner(&owner_descriptor, const_cast<void*>(owner), FALSE)) return saved;
  if (!IsValidSecurityDescriptor(&owner_descriptor)) return saved;

  KeyHandle handle;
  if (RegOpenKeyExW(root, path.c_str(), 0, WRITE_OWNER | READ_CONTROL | KEY_WOW64_64KEY, handle.put()) !=
      ERROR_SUCCESS) {
    return saved;
  }
  DWORD size = 0;
  std::vector<std::uint8_t> dacl;
  bool dacl_read = false;
  if (RegGetKeySecurity(handle.get(), DACL_SECURITY_INFORMATION, nullptr, &size) == ERROR_INSUFFICIENT_BUFFER &&
      size > 0) {
    dacl.assign(size, 0);
    dacl_read = RegGetKeySecurity(handle.get(), DACL_SECURITY_INFORMATION, dacl.data(), &size) == ERROR_SUCCESS;
  }
  RegSetKeySecurity(handle.get(), OWNER_SECURITY_INFORMATION, &owner_descriptor);
  handle.reset();
  // Without the old list the key could never be given back what it had: leave it locked.
  if (!dacl_read) return saved;

  OwnerOnlyDescriptor unlocked;
  BuildOwnerOnly(owner, unlocked);
  if (!unlocked.valid) return saved;
  if (RegOpenKeyExW(root, path.c_str(), 0, WRITE_DAC | KEY_WOW64_64KEY, handle.put()) != ERROR_SUCCESS) return saved;
  RegSetKeySecurity(handle.get(), DACL_SECURITY_INFORMATION, &unlocked.descriptor);
  return dacl;
}

void RestoreKeyDacl(const std::vector<std::uint8_t>& saved, HKEY root, const std::wstring& path) {
  if (saved.empty()) return;
  auto* descriptor = const_cast<std::uint8_t*>(saved.data());
  if (!IsValidSecurityDescriptor(descriptor)) return;
  KeyHandle handle;
  if (RegOpenKeyExW(root, path.c_str(), 0, WRITE_DAC | KEY_WOW64_64KEY, handle.put()) != ERROR_SUCCESS) return;
  RegSetKeySecurity(handle.get(), DACL_SECURITY_INFORMATION, descriptor);
}
