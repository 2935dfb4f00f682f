#include "reg/hidden_keys_scan_win.h"

// Empty until the hidden-key scanner lands.
void ScanHiddenEntries(HKEY, const std::wstring&, const std::wstring&, std::uint32_t, ScanContext&) {}
