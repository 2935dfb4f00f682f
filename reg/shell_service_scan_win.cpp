#include "reg/shell_service_scan_win.h"

// Empty until the class-identifier scanner lands.
void ScanClsid(ScanContext&) {}
// Empty until the shell-value scanner lands.
void ScanShellKey(HKEY, const std::wstring&, const std::wstring&, std::uint32_t, ScanContext&) {}
// Empty until the shell-value scanner lands.
void ScanShellKeyAllUsers(const std::wstring&, ScanContext&) {}
// Empty until the service scanner lands.
void ScanServices(const std::wstring&, ScanContext&) {}
// Empty until the GUID-list scanner lands.
void ScanGuidList(HKEY, const std::wstring&, const std::wstring&, std::uint32_t, std::uint32_t, ScanContext&) {}
