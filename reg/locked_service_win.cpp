#include "reg/locked_service_win.h"

// Empty until the locked-keys work lands: the failed removal stays recorded with its error.
void RemoveLockedServiceThroughHive(const std::wstring&, const std::wstring&, ScanContext&) {}
