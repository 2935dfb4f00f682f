/*
 * Runs the Internet Explorer check on both registry roots, then Firefox; the DNS fix is passed on.
 */
#include "reg/network_settings_win.h"

#include "reg/proxy_dns_scan_win.h"

void FixProxySettings(ScanContext& scan) {
  CheckIeProxy(HKEY_CURRENT_USER, scan);
  CheckIeProxy(HKEY_LOCAL_MACHINE, scan);
  CheckFirefoxProxy(scan);
}

void FixDnsSettings(ScanContext& scan, const wchar_t* parameters_key) { ScanDnsServers(parameters_key, scan); }
