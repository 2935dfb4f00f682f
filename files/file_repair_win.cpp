/*
 * Passes the scan's quarantine_files list on to the general list mover.
 */
#include "files/file_repair_win.h"

#include "files/quarantine_win.h"
#include "report/scan_objects.h"

void MoveToQuarantine(ScanContext& scan) { MoveListToQuarantine(scan, scan.objects->quarantine_files); }
