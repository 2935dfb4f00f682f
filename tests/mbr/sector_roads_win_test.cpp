// The real roads to sector 0 and the disk facts from WMI, as the Wine prefix answers them. No case
// writes to, or sends a pass-through read to, a drive that may exist: those go to drive 99 only.
#include <gtest/gtest.h>

#include <objbase.h>
#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mbr/pass_through_request.h"
#include "mbr/sector_roads_win.h"
#include "scratch_folder_win.h"

namespace {

constexpr std::uint32_t kNoSuchDrive = 99;

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::array<std::uint8_t, kSectorSize> Filled(std::uint8_t value) {
  std::array<std::uint8_t, kSectorSize> bytes;
  bytes.fill(value);
  return bytes;
}

struct ReadCase {
  const char* name;
  std::function<bool(std::uint8_t*)> read;
};

TEST(SectorRoadsWin, EveryReadOfAMissingDriveFailsAndLeavesTheBuffer) {
  const SectorRoads& roads = SystemSectorRoads();
  std::vector<ReadCase> cases = {
      {"user", [&](std::uint8_t* buffer) { return roads.read_user(roads.context, buffer, kNoSuchDrive); }},
      {"scsi", [&](std::uint8_t* buffer) { return roads.read_scsi(roads.context, buffer, kNoSuchDrive); }},
  };
  for (std::uint32_t method : kAtaMethodOrder) {
    const AtaMethodVariant* variant = FindAtaMethod(method);
    cases.push_back({"ata", [&roads, variant](std::uint8_t* buffer) {
                       return roads.read_ata(roads.context, variant->extra_flag, variant->sector_number, buffer,
                                             kNoSuchDrive, variant->read_command);
                     }});
  }
  for (const ReadCase& road : cases) {
    SCOPED_TRACE(road.name);
    std::array<std::uint8_t, kSectorSize> buffer = Filled(0x41);
    const bool read = road.read(buffer.data());
    const DWORD error = GetLastError();
    EXPECT_FALSE(read);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << "the drive's path was opened";
    EXPECT_EQ(buffer, Filled(0x41));
  }
}

TEST(SectorRoadsWin, TheWriteToAMissingDriveSaysCreateFileFailed) {
  const SectorRoads& roads = SystemSectorRoads();
  const std::array<std::uint8_t, kSectorSize> sector = Filled(0x5A);
  std::array<std::uint8_t, kSectorSize> given = sector;
  for (std::uint32_t method : kAtaMethodOrder) {
    const AtaMethodVariant* variant = FindAtaMethod(method);
    std::wstring error;
    EXPECT_FALSE(roads.write_ata(roads.context, error, variant->extra_flag, given.data(), kNoSuchDrive,
                                 variant->sector_number, variant->write_command));
    EXPECT_EQ(error.rfind(L"CreateFile failed with error : [0x2]", 0), 0u) << Narrow(error);
    EXPECT_EQ(given, sector);
  }
}

// The lines of the debug log file, as one text (the file is UTF-8; every line here is ASCII).
std::string LogText(const std::wstring& path) {
  const std::vector<std::uint8_t> bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// A view whose other fields must come through the lookup unchanged.
MbrView MarkedView(std::int32_t drive_index) {
  MbrView view;
  view.drive_index = drive_index;
  view.bytes_per_sector = 4096;
  view.signature_valid = true;
  view.sector.fill(0x3C);
  view.code_name = L"kept";
  view.verdict = 1;
  view.partition_count = 2;
  view.ata_method = 3;
  view.management_index = -7;
  return view;
}

void ExpectOtherFieldsKept(const MbrView& view) {
  EXPECT_EQ(view.bytes_per_sector, 4096);
  EXPECT_TRUE(view.signature_valid);
  EXPECT_EQ(view.sector[0], 0x3C);
  EXPECT_EQ(view.sector[511], 0x3C);
  EXPECT_EQ(view.code_name, L"kept");
  EXPECT_EQ(view.verdict, 1);
  EXPECT_EQ(view.partition_count, 2);
  EXPECT_EQ(view.ata_method, 3u);
}

struct DiskInfoCase {
  std::int32_t drive_index;
  const wchar_t* model;
  const wchar_t* device_id;
  const wchar_t* interface_type;
  const wchar_t* manufacturer;
  const wchar_t* media_type;
  std::int32_t management_index;
  std::vector<const char*> log_has;
  std::vector<const char*> log_lacks;
};

// Wine answers one Win32_DiskDrive row per fixed drive letter its mount manager knew when the
// prefix's services started: in the test prefix only C: (Index 0), since drive Z: is removed. It
// spells the device id with its backslashes doubled. The cases run in one process, so all but the
// first meet the security already set (RPC_E_TOO_LATE).
TEST(SectorRoadsWin, DiskInfoFillsTheViewOfItsIndexOnly) {
  const std::vector<DiskInfoCase> cases = {
      {0, L"Wine Disk Drive", L"\\\\\\\\.\\\\PHYSICALDRIVE0", L"IDE", L"(Standard disk drives)", L"Fixed hard disk", 0,
       {"[GVInf] ConnectServer ...", "[GVInf] SetProxy ...", "[GVInf] ExecQuery ...", "[GVInf] Get Next Enum...",
        "[GVInf] Get index...", "[GVInf] Index OK [0]", "[GVInf] Model OK",
        "[GVInf] DeviceID OK : \\\\\\\\.\\\\PHYSICALDRIVE0", "[GVInf] InterfaceType OK : IDE",
        "[GVInf] Manufacturer OK : (Standard disk drives)", "[GVInf] MediaType OK : Fixed hard disk",
        "[GVInf] Cleanup [pclsObj : 0x"},
       {"Next index...", "[MBR] Exception"}},
      {1, L"", L"", L"", L"", L"", -7,
       {"[GVInf] Get index...", "[GVInf] [0] Next index...", "[GVInf] Cleanup [pclsObj : 0x"},
       {"Index OK", "Model OK", "DeviceID OK", "InterfaceType OK", "Manufacturer OK", "MediaType OK"}},
      {3, L"", L"", L"", L"", L"", -7,
       {"[GVInf] [0] Next index...", "[GVInf] Cleanup [pclsObj : 0x"},
       {"Index OK", "Model OK"}},
  };
  ScratchFolder folder(L"ox_roads_log");
  for (const DiskInfoCase& test : cases) {
    SCOPED_TRACE(test.drive_index);
    DebugLog log;
    log.enabled = true;
    log.path = folder.File(L"debug" + std::to_wstring(test.drive_index) + L".log");
    log.start_tick = GetTickCount();
    MbrView view = MarkedView(test.drive_index);
    const SectorRoads& roads = SystemSectorRoads();
    roads.read_disk_info(roads.context, view, log);
    EXPECT_EQ(view.model, test.model);
    EXPECT_EQ(view.device_id, test.device_id);
    EXPECT_EQ(view.interface_type, test.interface_type);
    EXPECT_EQ(view.management_index, test.management_index);
    EXPECT_EQ(view.manufacturer, test.manufacturer);
    EXPECT_EQ(view.media_type, test.media_type);
    EXPECT_EQ(view.drive_index, test.drive_index);
    ExpectOtherFieldsKept(view);
    const std::string text = LogText(log.path);
    for (const char* line : test.log_has) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    for (const char* line : test.log_lacks) EXPECT_EQ(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

TEST(SectorRoadsWin, DiskInfoKeepsWhatAViewHadWhenNoRowMatches) {
  MbrView view;
  view.drive_index = 4;
  view.model = L"earlier model";
  view.device_id = L"earlier id";
  view.management_index = 2;
  DebugLog log;  // disabled: nothing is written
  ReadDiskInfo(view, log);
  EXPECT_EQ(view.model, L"earlier model");
  EXPECT_EQ(view.device_id, L"earlier id");
  EXPECT_EQ(view.management_index, 2);
}

DWORD WINAPI DiskInfoOnSingleThreadedApartment(void* context) {
  const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  DebugLog log;
  ReadDiskInfo(*static_cast<MbrView*>(context), log);
  if (SUCCEEDED(initialised)) CoUninitialize();
  return 0;
}

// The scan's threads may already have COM in the other model; the lookup still answers there.
TEST(SectorRoadsWin, DiskInfoAnswersOnAThreadAlreadyInASingleThreadedApartment) {
  MbrView view;
  view.drive_index = 0;
  view.management_index = -1;
  HANDLE worker = CreateThread(nullptr, 0, DiskInfoOnSingleThreadedApartment, &view, 0, nullptr);
  ASSERT_NE(worker, nullptr);
  WaitForSingleObject(worker, INFINITE);
  CloseHandle(worker);
  EXPECT_EQ(view.model, L"Wine Disk Drive");
  EXPECT_EQ(view.management_index, 0);
}

}  // namespace
