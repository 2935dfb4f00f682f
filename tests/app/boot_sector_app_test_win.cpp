// The boot-sector check inside the real program, with disk images standing in for the drives (the
// test build's OX_TEST_DISKS) and the disk facts from the system's management service: a clean disk
// is shown as legitimate with nothing offered; a rootkit that shows user mode and SCSI a clean
// sector while the ATA road sees its own is reported, dumped, offered and written back from the
// user copy by "Fix MBR", and the box says where the sector as it was is kept.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/app_session_win.h"

namespace {

using Sector = std::array<std::uint8_t, 512>;
constexpr int kFixMbrButtonId = 162;

void PutEntry(Sector& s, int index, std::uint8_t boot, std::uint8_t type, std::uint32_t start, std::uint32_t count) {
  std::size_t at = 446 + 16 * static_cast<std::size_t>(index);
  s[at] = boot;
  s[at + 4] = type;
  for (int i = 0; i < 4; ++i) {
    s[at + 8 + i] = static_cast<std::uint8_t>(start >> (8 * i));
    s[at + 12 + i] = static_cast<std::uint8_t>(count >> (8 * i));
  }
}

// Relocating boot code with the gate writes that name it as Windows 7's, one active NTFS partition.
Sector CleanSector() {
  Sector s{};
  const std::uint8_t head[] = {0x33, 0xC0, 0x8E, 0xD0, 0xBC, 0x00, 0x7C, 0x8E, 0xC0,
                               0x8E, 0xD8, 0xBE, 0x00, 0x7C, 0xBF, 0x00, 0x06};
  for (std::size_t i = 0; i < sizeof head; ++i) s[i] = head[i];
  const std::uint8_t gate_on[] = {0xFA, 0xB0, 0xD1, 0xE6, 0x64};
  const std::uint8_t gate_done[] = {0xB0, 0xFF, 0xE6, 0x64, 0xE8, 0x10, 0x00, 0xFB};
  for (std::size_t i = 0; i < sizeof gate_on; ++i) s[100 + i] = gate_on[i];
  for (std::size_t i = 0; i < sizeof gate_done; ++i) s[120 + i] = gate_done[i];
  s[440] = 0x4F;
  s[441] = 0x58;
  s[442] = 0x21;
  s[443] = 0x07;
  PutEntry(s, 0, 0x80, 0x07, 2048, 2097152);
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

// The packed loader one family hides: a marker, and its loader's name in rotated bytes.
Sector InfectedSector() {
  Sector s = CleanSector();
  const std::size_t k = 40, start = 200, length = 32;
  s[k - 5] = length;
  s[k - 4] = 0;
  s[k - 2] = start;
  s[k] = 0xD2;
  s[k + 1] = 0x4E;
  s[k + 2] = 0x00;
  const char text[] = "ldr16";
  for (std::size_t i = 0; i < length; ++i) {
    std::uint8_t plain = i < 5 ? static_cast<std::uint8_t>(text[i]) : 0x5A;
    unsigned bits = static_cast<unsigned>(length - i) % 8;
    s[start + i] = static_cast<std::uint8_t>(bits == 0 ? plain : ((plain << bits) | (plain >> (8 - bits))));
  }
  return s;
}

// A small disk: sector 0, then recognisable bytes the repair must leave alone.
std::string DiskImage(const Sector& sector0) {
  std::string bytes(reinterpret_cast<const char*>(sector0.data()), sector0.size());
  for (int i = 0; i < 8 * 512; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
  return bytes;
}

std::string Bytes(const Sector& s) { return std::string(reinterpret_cast<const char*>(s.data()), s.size()); }

std::wstring WindowText(HWND window) {
  int length = static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(text.size()), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

struct Children {
  std::vector<HWND> combos;
  HWND mbr_text = nullptr;
};

Children FindChildren(HWND window) {
  Children children;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM parameter) WINAPI -> BOOL {
        auto* found = reinterpret_cast<Children*>(parameter);
        wchar_t name[32] = {};
        GetClassNameW(child, name, 32);
        if (lstrcmpiW(name, L"ComboBox") == 0) found->combos.push_back(child);
        if (lstrcmpiW(name, L"Edit") == 0 && WindowText(child).find(L"MBR Check") != std::wstring::npos) {
          found->mbr_text = child;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  return children;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

class BootSectorInProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = FreshFolder(L"boot-sector");
    disks_ = FreshFolder(L"boot-sector-disks");
    quarantine_ = DesktopFolder() + L"\\OX_Quarantine";
    CreateDirectoryW(quarantine_.c_str(), nullptr);
    ASSERT_TRUE(WriteFileBytes(quarantine_ + L"\\Eula.txt", ""));
    for (const std::wstring& dump : Dumps(L"PhysicalDrive*.dat")) DeleteFileW(dump.c_str());
  }
  void TearDown() override { StopApp(app_); }

  // The dumps in the quarantine whose names match `pattern` ("PhysicalDrive0_User_*.dat": each
  // Scan's dumps carry its time), in name order.
  std::vector<std::wstring> Dumps(const std::wstring& pattern) const {
    std::vector<std::wstring> paths;
    WIN32_FIND_DATAW found = {};
    HANDLE search = FindFirstFileW((quarantine_ + L"\\" + pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return paths;
    do {
      paths.push_back(quarantine_ + L"\\" + found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  void Disk(int drive, const wchar_t* road, const std::string& bytes) {
    ASSERT_TRUE(WriteFileBytes(disks_ + L"\\drive" + std::to_wstring(drive) + L"_" + road + L".img", bytes));
  }

  // Starts the test build on the disk images and runs a Scan; the main window. The addresses the
  // program would open in the browser go to a file instead (OpenedLinks).
  HWND Scan() {
    std::string why;
    HWND window = StartAfterPreScan(
        app_,
        AppLaunch{AppPath(kTestHooksProgramFile), L"", temp_, {{L"OX_TEST_DISKS", disks_}, {L"OX_TEST_LINK_LOG", LinkLog()}}},
        why);
    if (window == nullptr) {
      ADD_FAILURE() << why;
      return nullptr;
    }
    if (!RunMode(app_, window, kScanButtonId, why)) {
      ADD_FAILURE() << why;
      return nullptr;
    }
    return window;
  }

  std::wstring LinkLog() const { return temp_ + L"\\opened-links.txt"; }
  std::vector<std::wstring> OpenedLinks() const { return ReadUtf8Lines(LinkLog()); }

  std::wstring temp_;
  std::wstring disks_;
  std::wstring quarantine_;
  RunningApp app_;
};

TEST_F(BootSectorInProgram, CleanDiskIsLegitimateAndNothingIsOffered) {
  std::string disk = DiskImage(CleanSector());
  for (const wchar_t* road : {L"user", L"scsi", L"ata"}) Disk(0, road, disk);
  HWND window = Scan();
  ASSERT_NE(window, nullptr);

  Children children = FindChildren(window);
  ASSERT_NE(children.mbr_text, nullptr) << "the MBR tab's text";
  std::wstring text = WindowText(children.mbr_text);
  // The model comes from the system's management service, as on a real machine.
  EXPECT_NE(text.find(L"+++++ PhysicalDrive0: Wine Disk Drive +++++\r\n--- User ---\r\n"), std::wstring::npos)
      << Narrow(text);
  EXPECT_NE(text.find(L" : Windows 7/8 MBR Code\r\nPartition table:\r\n0 - [ACTIVE] NTFS (0x07) [VISIBLE] "
                      L"Offset (sectors): 2048 | Size: 1024 Mo\r\n"),
            std::wstring::npos)
      << Narrow(text);
  EXPECT_NE(text.find(L"User = LL1 ... OK!\r\nUser = LL2 ... OK!"), std::wstring::npos) << Narrow(text);
  EXPECT_EQ(text.find(L"PhysicalDrive1"), std::wstring::npos) << "no image, no drive";

  ASSERT_EQ(children.combos.size(), 2u);
  EXPECT_EQ(SendMessageW(children.combos[0], CB_GETCOUNT, 0, 0), 0) << "no drive offered";
  EXPECT_FALSE(IsWindowEnabled(children.combos[0]));
  EXPECT_FALSE(IsWindowEnabled(children.combos[1]));
  EXPECT_FALSE(ButtonEnabled(window, kFixMbrButtonId));

  const std::vector<std::wstring> user = Dumps(L"PhysicalDrive0_User_*.dat");
  ASSERT_EQ(user.size(), 1u);
  EXPECT_EQ(ReadFileBytes(user[0]), Bytes(CleanSector()));
  EXPECT_TRUE(Dumps(L"PhysicalDrive0_LL?_*.dat").empty());
  EXPECT_TRUE(OpenedLinks().empty()) << "nothing found, no help page";
}

TEST_F(BootSectorInProgram, HiddenSectorIsReportedAndWrittenBackFromTheUserCopy) {
  std::string clean = DiskImage(CleanSector());
  Disk(0, L"user", clean);
  Disk(0, L"scsi", clean);
  Disk(0, L"ata", clean);
  // Drive 1: a filter shows user mode and SCSI the clean sector; the ATA road reads the real one.
  Disk(1, L"user", clean);
  Disk(1, L"scsi", clean);
  Disk(1, L"ata", DiskImage(InfectedSector()));
  HWND window = Scan();
  ASSERT_NE(window, nullptr);

  Children children = FindChildren(window);
  ASSERT_NE(children.mbr_text, nullptr);
  std::wstring text = WindowText(children.mbr_text);
  // Wine's management service knows one disk (index 0): drive 1 has no model.
  std::size_t drive1 = text.find(L"+++++ PhysicalDrive1:  +++++");
  ASSERT_NE(drive1, std::wstring::npos) << Narrow(text);
  EXPECT_NE(text.find(L"User = LL1 ... OK!\r\nUser != LL2 ... KO!\r\n--- LL2 ---\r\n", drive1), std::wstring::npos)
      << Narrow(text);
  EXPECT_NE(text.find(L" : TDL4 MBR Code!\r\n", drive1), std::wstring::npos) << Narrow(text);
  const std::vector<std::wstring> ata = Dumps(L"PhysicalDrive1_LL2_*.dat");
  ASSERT_EQ(ata.size(), 1u);
  EXPECT_EQ(ReadFileBytes(ata[0]), Bytes(InfectedSector()));
  EXPECT_EQ(OpenedLinks(), std::vector<std::wstring>{L"http://www.ostrivex.example/help/mbr-bootkit"})
      << "the bootkit's help page is asked for once, at the end of the Scan";

  // Only the faked drive is offered, and without a stored image: the user copy is written back.
  ASSERT_EQ(children.combos.size(), 2u);
  HWND drives = children.combos[0];
  ASSERT_EQ(SendMessageW(drives, CB_GETCOUNT, 0, 0), 1);
  EXPECT_TRUE(IsWindowEnabled(drives));
  EXPECT_FALSE(IsWindowEnabled(children.combos[1]));
  ASSERT_TRUE(ButtonEnabled(window, kFixMbrButtonId));
  SendMessageW(drives, CB_SETCURSEL, 0, 0);
  EXPECT_EQ(WindowText(drives), L"1");

  PostMessageW(window, WM_COMMAND, MAKEWPARAM(kFixMbrButtonId, BN_CLICKED), 0);
  HWND box = WaitForWindow(app_.process.dwProcessId, L"#32770", nullptr, 30000);
  ASSERT_NE(box, nullptr) << "the repair's outcome";
  std::wstring message = MessageBoxText(box);
  PressOk(box);
  EXPECT_EQ(message, L"MBR Fixed!\n" + ata[0]) << "the box names the dump that holds the sector as it was";

  std::string repaired = ReadFileBytes(disks_ + L"\\drive1_ata.img");
  EXPECT_EQ(repaired, clean) << "sector 0 is the user copy again; the rest of the disk is untouched";
  EXPECT_EQ(ReadFileBytes(disks_ + L"\\drive0_ata.img"), clean);
}

}  // namespace
