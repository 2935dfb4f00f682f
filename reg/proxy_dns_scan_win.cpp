#include "reg/proxy_dns_scan_win.h"

// Empty until the proxy scanner lands.
void CheckIeProxy(HKEY, WorkerParams&) {}
// Empty until the proxy scanner lands.
void CheckFirefoxProxy(WorkerParams&) {}
// Empty until the DNS scanner lands.
void ScanDnsServers(const std::wstring&, WorkerParams&) {}
