#include "reg/proxy_dns_scan_win.h"

// Empty until the proxy scanner lands.
void CheckIeProxy(HKEY, ScanContext&) {}
// Empty until the proxy scanner lands.
void CheckFirefoxProxy(ScanContext&) {}
// Empty until the DNS scanner lands.
void ScanDnsServers(const std::wstring&, ScanContext&) {}
