#pragma once
// Sample images for the file tests, made from a real image of the prefix (built by MinGW): one that
// lost its randomisation flag, one that carries a test signature; and the reboot moves the system
// has queued.
#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

inline const wchar_t* kSessionManager = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
// Bytes no image of the prefix holds, put into the code of the "infected" copies.
inline const char kSignatureMarker[] = "OXSYSFILE-SIGNATURE-TEST";

inline std::size_t NtHeaders(const std::string& image) { return *reinterpret_cast<const std::uint32_t*>(image.data() + 0x3C); }

inline std::string WithoutDynamicBase(std::string image) {
  image[NtHeaders(image) + 24 + 70] = static_cast<char>(image[NtHeaders(image) + 24 + 70] & ~0x40);
  return image;
}

// The marker written at the start of the first section's raw data.
inline std::string WithSignature(std::string image) {
  const std::size_t nt = NtHeaders(image);
  const std::size_t optional_size = *reinterpret_cast<const std::uint16_t*>(image.data() + nt + 0x14);
  const std::size_t section = nt + 24 + optional_size;
  const std::uint32_t raw = *reinterpret_cast<const std::uint32_t*>(image.data() + section + 0x14);
  image.replace(raw, sizeof kSignatureMarker - 1, kSignatureMarker);
  return image;
}

inline std::wstring Hex(const char* text) {
  std::wstring hex;
  const wchar_t* digits = L"0123456789ABCDEF";
  for (const char* c = text; *c != 0; ++c) {
    hex += digits[(*c >> 4) & 0xF];
    hex += digits[*c & 0xF];
  }
  return hex;
}

// The PendingFileRenameOperations pairs (source, target), without their "\??\" prefixes.
inline std::vector<std::pair<std::wstring, std::wstring>> PendingMoves() {
  std::vector<std::pair<std::wstring, std::wstring>> moves;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return moves;
  DWORD size = 0;
  std::vector<wchar_t> data;
  if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
    data.resize(size / sizeof(wchar_t) + 2, 0);
    RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &size);
  }
  RegCloseKey(key);
  std::vector<std::wstring> texts;
  for (std::size_t at = 0; at < data.size() && data[at] != 0;) {
    std::wstring text(data.data() + at);
    at += text.size() + 1;
    if (text.rfind(L"\\??\\", 0) == 0) text = text.substr(4);
    if (!text.empty() && text[0] == L'!') text = text.substr(1);
    if (text.rfind(L"\\??\\", 0) == 0) text = text.substr(4);
    texts.push_back(text);
  }
  for (std::size_t i = 0; i + 1 < texts.size(); i += 2) moves.push_back({texts[i], texts[i + 1]});
  return moves;
}

inline void ClearPendingMoves() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, L"PendingFileRenameOperations");
  RegCloseKey(key);
}
