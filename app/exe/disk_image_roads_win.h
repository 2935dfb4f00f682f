#pragma once
// Disk images standing in for the physical drives, for the test build of the program and its tests:
// each road reads sector 0 from a file of its own, so that a test can show user mode a clean sector
// and the pass-through roads an infected one, as a boot-sector rootkit does.
#include <string>

#include "mbr/sector_roads.h"

// Fills `roads` with readers of the files in `folder` (N is the drive number in decimal):
//   drive<N>_user.img  read_user
//   drive<N>_scsi.img  read_scsi
//   drive<N>_ata.img   read_ata and write_ata
// A missing or short file makes its road fail and leaves the buffer untouched. The ATA roads behave
// as a drive addressed in CHS mode: sector number 1 is the image's first sector, 0 fails, and a
// write replaces 512 bytes inside the image without ever growing it; a write that cannot open its
// image says "CreateFile failed with error : " + ErrorText, as the real one. read_disk_info is the
// real WMI lookup. False, with `roads` untouched, when `folder` is not a folder.
bool MakeDiskImageRoads(const std::wstring& folder, SectorRoads& roads);

// The sector roads of the test build: when OX_TEST_DISKS names a folder of such images, the
// context's roads read them (for the whole process); otherwise nothing changes.
struct AppContext;
void UseTestDisks(AppContext& context);
