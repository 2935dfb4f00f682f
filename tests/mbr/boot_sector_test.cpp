// The boot-sector check on sectors built byte by byte: the pass-through requests, the partition
// table, every identification rule in its order, the three-road comparison with its report text
// and dumps, and the repair's refusals and writes through a stand-in for the drive roads.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "mbr/boot_code_rules.h"
#include "mbr/boot_sector.h"
#include "mbr/boot_sector_check.h"
#include "mbr/boot_sector_report.h"
#include "mbr/mbr_repair.h"
#include "mbr/pass_through_request.h"
#include "platform/text.h"
#include "tests/mbr/boot_sector_support.h"

namespace {

namespace fs = std::filesystem;

// Shared by the tests as a sink for messages; none of them reads it back.
DebugLog g_log;

// The order matters: the rules need the parsed sector, and the hidden-partition rule comes last
// because it appends to the code name and overrides the verdict that the rules have set.
MbrView Identified(const Sector& sector) {
  MbrView view = ParseBootSector(sector, 0, g_log);
  IdentifyBootCode(view);
  ApplyHiddenPartitionRule(view);
  return view;
}

TEST(PassThroughRequest, ScsiReadIsTheExactThirtyTwoBitRequest) {
  // The whole 80 bytes are compared, so the fields not listed below must be zero, among them the
  // block address of READ(10) in bytes 30 to 33, which makes this a read of sector 0. The sense
  // area fills the end: 48 + 32 = 80.
  auto bytes = BuildScsiRequest32(ScsiReadSectorZero(3), 0x00401000);
  std::array<std::uint8_t, 80> expected{};
  expected[0] = 44;       // Length
  expected[5] = 3;        // Lun: the drive index
  expected[6] = 10;       // CdbLength
  expected[7] = 32;       // SenseInfoLength
  expected[8] = 1;        // DataIn
  expected[13] = 0x02;    // DataTransferLength 512
  expected[16] = 2;       // TimeOutValue
  expected[20] = 0x00; expected[21] = 0x10; expected[22] = 0x40; expected[23] = 0x00;  // DataBuffer
  expected[24] = 48;      // SenseInfoOffset
  expected[28] = 0x28;    // READ(10)
  expected[29] = 0x08;    // force unit access
  // READ(10) holds its block count big-endian in command bytes 7 and 8, so a count of one is a 1
  // at 28 + 8 = 36.
  expected[36] = 0x01;    // one block
  EXPECT_EQ(bytes, expected);
}

TEST(PassThroughRequest, AtaRequestsCarryEachMethodsFlagsCommandAndSector) {
  struct Case {
    std::uint32_t method;
    bool write;
    std::uint16_t flags;
    std::uint8_t sector_number;
    std::uint8_t command;
  };
  // Methods come in pairs: 1 and 3 ask for sector number 0, 2 and 4 for sector number 1. Methods 3
  // and 4 add the DMA bit 0x10 to the direction bit, 0x02 for a read or 0x04 for a write, and use
  // the DMA commands.
  const Case cases[] = {
      {1, false, 0x02, 0, 0x20}, {2, false, 0x02, 1, 0x20}, {3, false, 0x12, 0, 0xC8}, {4, false, 0x12, 1, 0xC8},
      {1, true, 0x04, 0, 0x30},  {2, true, 0x04, 1, 0x30},  {3, true, 0x14, 0, 0xCA},  {4, true, 0x14, 1, 0xCA},
  };
  for (const Case& c : cases) {
    const AtaMethodVariant* variant = FindAtaMethod(c.method);
    ASSERT_NE(variant, nullptr);
    std::uint8_t command = c.write ? variant->write_command : variant->read_command;
    auto bytes = BuildAtaRequest32(AtaSectorTransfer(c.write, variant->extra_flag, variant->sector_number, command),
                                   0x12345678);
    std::array<std::uint8_t, 40> expected{};
    expected[0] = 40;
    // The flags are a 16-bit field, but the largest value here is 0x14, so the high byte at 3
    // stays zero.
    expected[2] = static_cast<std::uint8_t>(c.flags);
    expected[9] = 0x02;  // 512 bytes
    expected[12] = 2;    // seconds
    expected[20] = 0x78; expected[21] = 0x56; expected[22] = 0x34; expected[23] = 0x12;
    expected[33] = 1;    // one sector
    expected[34] = c.sector_number;
    expected[38] = c.command;
    EXPECT_EQ(bytes, expected) << "method " << c.method << (c.write ? " write" : " read");
  }
  // Zero is no method, which leaves it free to mean that no variant could read the drive.
  EXPECT_EQ(FindAtaMethod(0), nullptr);
  EXPECT_EQ(FindAtaMethod(5), nullptr);
  // Addresses above one byte go to the cylinder and device/head registers.
  auto wide = BuildAtaRequest32(AtaSectorTransfer(false, 0, 0x04030201, 0x20), 0);
  // The lowest byte goes first: 0x04030201 puts 01 in the sector number at 34 and 04 in the
  // device/head register at 37.
  EXPECT_EQ(wide[34], 1);
  EXPECT_EQ(wide[35], 2);
  EXPECT_EQ(wide[36], 3);
  EXPECT_EQ(wide[37], 4);
}

TEST(PartitionTable, EveryKnownTypeIsNamedWithItsHiddenFlagAndText) {
  auto table = PartitionTypeTable();
  // Pins the row count, so a row lost from or added to the table shows up here even though the
  // loop would still pass.
  ASSERT_EQ(table.size(), 71u);
  for (const PartitionTypeRow& row : table) {
    Sector s = SignedSector();
    // Slot 2 instead of slot 0 makes the parser compute the entry's offset: 446 + 2 * 16 = 478,
    // with the type byte at 482.
    PutEntry(s, 2, 0x00, row.type, 63, 2048);
    PartitionEntry entry = ParseBootSector(s, 0, g_log).partitions[2];
    EXPECT_EQ(entry.type_name, row.name);
    EXPECT_EQ(entry.hidden, row.hidden) << row.type;
    wchar_t text[8];
    // The precision pads to two lower-case digits, so type 7 must read 0x07. Four characters and
    // the terminator fit in the eight.
    std::swprintf(text, 8, L"0x%.2x", row.type);
    EXPECT_EQ(entry.type_text, text);
  }
  // Names and hidden flags that are easy to get wrong.
  EXPECT_STREQ(FindPartitionType(0x17)->name, L"NTFS");
  EXPECT_TRUE(FindPartitionType(0x17)->hidden);
  EXPECT_STREQ(FindPartitionType(0x84)->name, L"OS/2-HIBER");
  EXPECT_TRUE(FindPartitionType(0x84)->hidden);
  EXPECT_FALSE(FindPartitionType(0x87)->hidden);
  EXPECT_STREQ(FindPartitionType(0xDE)->name, L"DELL-UTIL");
  EXPECT_EQ(FindPartitionType(0xEE), nullptr);
}

TEST(PartitionTable, LinesShowActiveHiddenOffsetAndSizeOfEntriesWithSectors) {
  Sector s = SignedSector();
  PutEntry(s, 0, 0x80, 0x07, 2048, 2097152);  // 1 GiB
  PutEntry(s, 1, 0x00, 0xEE, 4000000000u, 3000000000u);
  PutEntry(s, 3, 0x00, 0x17, 63, 2047);  // under a mebibyte: 0
  MbrView view = ParseBootSector(s, 0, g_log);
  // Slot 2 has no sectors and is left out of the count and the lines, while the other lines keep
  // their slot numbers 0, 1 and 3.
  EXPECT_EQ(view.partition_count, 3);
  EXPECT_EQ(view.partitions[1].start_sector, 4000000000u);
  // Sizes are sectors * 512 / 1048576, rounded down: 3000000000 sectors give 1464843.75, shown as
  // 1464843, and 2047 sectors give 0. The byte count of slot 1 is far above 32 bits, so the
  // arithmetic must not be done in 32 bits.
  EXPECT_EQ(FormatPartitionTable(view.partitions, 512),
            L"0 - [ACTIVE] NTFS (0x07) [VISIBLE] Offset (sectors): 2048 | Size: 1024 Mo\n"
            L"1 - [XXXXXX] UNKNOWN (0xee) [VISIBLE] Offset (sectors): 4000000000 | Size: 1464843 Mo\n"
            L"3 - [XXXXXX] NTFS (0x17) [HIDDEN!] Offset (sectors): 63 | Size: 0 Mo\n");
}

TEST(BootSectorLayout, FieldsAndDigestsComeFromTheSector) {
  Sector s = Windows7Sector();
  // Bytes 440 to 443 are the disk signature and 444 to 445 the reserved word, read little-endian:
  // AB CD becomes 0xCDAB.
  Put(s, 440, {0x11, 0x22, 0x33, 0x44, 0xAB, 0xCD});
  MbrView view = ParseBootSector(s, 2, g_log);
  EXPECT_EQ(view.drive_index, 2);
  EXPECT_TRUE(view.signature_valid);
  EXPECT_EQ(view.signature_word, 0xAA55);
  EXPECT_EQ(view.reserved_word, 0xCDAB);
  EXPECT_EQ(view.code_area[440], 0x11);
  EXPECT_EQ(view.sector_digest, LowerMd5Hex(s.data(), 512));
  // The code digest covers 446 bytes, so it includes the disk signature and the reserved word. Two
  // drives with the same loader but different signatures have different code digests.
  EXPECT_EQ(view.code_digest, LowerMd5Hex(s.data(), 446));
  EXPECT_NE(view.code_digest, view.sector_digest);
  Sector zero{};
  // Ties the constant to its meaning: it has to be the MD5 of 512 zero bytes.
  EXPECT_EQ(ParseBootSector(zero, 0, g_log).sector_digest, kZeroSectorDigest);
  EXPECT_FALSE(ParseBootSector(zero, 0, g_log).signature_valid);
  Sector text = SignedSector();
  PutText(text, 0, "GRUB \x01\xff");
  // Bytes that are not printable text, here 0x01, 0xFF and the zeros after them, are shown as
  // dots.
  EXPECT_EQ(SectorPreview(text), L"GRUB ...............");
}

TEST(PatternSearch, PrefixAtTheWindowEndCountsAndPairsLookAhead) {
  Sector s{};
  Put(s, 8, {0xAA, 0xBB, 0xCC});
  const std::array<std::uint8_t, 3> pattern = {0xAA, 0xBB, 0xCC};
  // The second argument is the end of the window, and it cuts the comparison as well as the
  // search. With 11 the pattern fits in bytes 8 to 10; with 9 just its first byte is compared and
  // that is enough; with 8 the window stops before it.
  EXPECT_EQ(FindBounded(s, 11, pattern), 8);
  EXPECT_EQ(FindBounded(s, 9, pattern), 8);  // only 0xAA inside the window
  EXPECT_EQ(FindBounded(s, 8, pattern), -1);
  Sector t{};
  Put(t, 20, {0xB4, 0x42});
  Put(t, 28, {0xCD, 0x13});
  const std::array<std::uint8_t, 2> a = {0xB4, 0x42}, b = {0xCD, 0x13};
  // The distance is measured from start to start and the limit is inclusive: 28 - 20 = 8 passes
  // with 8 and fails with 7.
  EXPECT_TRUE(FindPairWithin(t, a, b, 8));
  EXPECT_FALSE(FindPairWithin(t, a, b, 7));
  // A second occurrence of the first pattern counts as well.
  Put(t, 100, {0xB4, 0x42, 0xCD, 0x13});
  // The pair at 20 and 28 is too far apart for a limit of 2, so the search has to go on to the one
  // at 100 and 102.
  EXPECT_TRUE(FindPairWithin(t, a, b, 2));
}

// The packed block of one family: marker D2 4E 00 at k, length at k-5, start at k-2; the text in
// the block is stored rotated left by (length - i) bits so that the rule's right rotation restores it.
Sector RotatedBlockSector(const char* hidden_text) {
  Sector s = SignedSector({0x33, 0xC0, 0x8E, 0xD0});
  // With k = 40 the length goes to bytes 35 and 36 and the start to byte 38, whose high byte at 39
  // is already zero. The block takes bytes 200 to 263, clear of the marker and of the partition
  // table at 446.
  const std::size_t k = 40, start = 200;
  const std::size_t length = 64;
  s[k - 5] = static_cast<std::uint8_t>(length);
  s[k - 4] = 0;
  s[k - 2] = static_cast<std::uint8_t>(start);
  Put(s, k, {0xD2, 0x4E, 0x00});
  std::string text = hidden_text;
  for (std::size_t i = 0; i < length; ++i) {
    // Past the text the block is filled with 0x5A, so the bytes after it decode to a plain filler
    // letter and add no family name.
    std::uint8_t plain = i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0x5A;
    // The rotation depends on the position: for i = 0 it is 64 % 8 = 0 and the byte is stored as
    // it is; for i = 1 it is 63 % 8 = 7, which turns 'd' (0x64) into 0x32. The cast drops what the
    // left shift pushes above eight bits.
    unsigned bits = static_cast<unsigned>(length - i) % 8;
    s[start + i] = static_cast<std::uint8_t>(bits == 0 ? plain : ((plain << bits) | (plain >> (8 - bits))));
  }
  return s;
}

// Takes the sector by value and returns the changed copy, so calls can be nested and the base
// sector, such as lenovo below, can still be used as its own case.
Sector WithText(Sector s, std::size_t at, const char* text) {
  PutText(s, at, text);
  return s;
}

// The run starts at byte 60. The cases use 16 and 15 to hold the rule's threshold from both sides.
Sector NopFlood(int nops) {
  Sector s = SignedSector({0xEB, 0x3C});
  for (int i = 0; i < nops; ++i) s[60 + i] = 0x90;
  return s;
}

Sector XpSector() {
  return SignedSector({0x33, 0xC0, 0x8E, 0xD0, 0xBC, 0x00, 0x7C, 0xFB, 0x50, 0x07, 0x50, 0x1F, 0xFC, 0xBE, 0x1B, 0x7C,
                       0xBF, 0x1B, 0x06});
}

// Some sectors meet more than one rule, and the expected name tells which one must win, so moving
// a rule can break a case whose bytes did not change. The verdict is 0 for a malicious or
// suspicious name, 1 for a known loader and -1 when no rule names the code.
TEST(IdentifyBootCode, EachRuleNamesItsCodeInOrder) {
  struct Case {
    const char* what;
    Sector sector;
    const wchar_t* name;
    int verdict;
  };
  // The opening 33 C0 8E D0 is used by many of these sectors because it is enough for the Standard
  // name. A near miss of a malware rule therefore ends as Standard with verdict 1, not as unknown.
  Sector maxss = SignedSector({0x33, 0xC0, 0x8E, 0xD0});
  Put(maxss, 50, {0xB4, 0x48, 0x90, 0x90, 0x90, 0xCD, 0x13});
  Put(maxss, 80, {0xB4, 0x42, 0x8A, 0x16, 0x00, 0x00, 0x90, 0x90, 0xCD, 0x13});
  // Has the B4 42 read but not the B4 48 call before it. One of the two must not be enough, since
  // ordinary loaders read the disk in this way too.
  Sector only_one_maxss = SignedSector({0x33, 0xC0, 0x8E, 0xD0});
  Put(only_one_maxss, 80, {0xB4, 0x42, 0xCD, 0x13});
  Sector sinowal_pushes = SignedSector({0x33, 0xC0, 0x8E, 0xD0});
  Put(sinowal_pushes, 100, {0x66, 0x68, 0x83, 0xC4, 0x14, 0x90});
  Put(sinowal_pushes, 120, {0x66, 0x68, 0x04, 0x46, 0xE2, 0xF9});
  Put(sinowal_pushes, 140, {0x66, 0x68, 0x80, 0xFF, 0xD7, 0x30});
  Put(sinowal_pushes, 160, {0x66, 0x68, 0x89, 0xC3, 0xB9, 0x00});
  Put(sinowal_pushes, 460, {0x66, 0x68, 0xBE, 0x00, 0x7C, 0x66});  // in the table area: window 512
  Sector sinowal_si = SignedSector({0x33, 0xC0, 0x8E, 0xD0});
  Put(sinowal_si, 200, {0x72, 0x08, 0x90, 0x66, 0x8B, 0x44, 0x08, 0x90, 0x66, 0x03, 0x44, 0x0C});
  Sector sinowal_di = SignedSector({0x33, 0xC0, 0x8E, 0xD0});
  Put(sinowal_di, 200, {0x72, 0x07, 0x66, 0x8B, 0x05, 0x66, 0x03, 0x45, 0x04});
  Sector mebroot = SignedSector({0x33, 0xC0, 0x8E, 0xD0});
  Put(mebroot, 88, {0xB9, 0x3F, 0x00, 0xBA, 0x80, 0x00, 0xB7, 0x7C});  // starts below 96
  // The same bytes moved from 88 to 96, the first start outside the rule's window, so the sector
  // falls through to Standard.
  Sector mebroot_late = SignedSector({0x33, 0xC0, 0x8E, 0xD0});
  Put(mebroot_late, 96, {0xB9, 0x3F, 0x00, 0xBA, 0x80, 0x00, 0xB7, 0x7C});
  Sector plite = SignedSector({0x33, 0xC0, 0x8E, 0xD0});
  Put(plite, 30, {0xC7, 0x06, 0x25, 0x00, 0x00, 0x80, 0xC7, 0x06, 0x2B, 0x00, 0x00, 0x00, 0xC7, 0x06, 0x2D, 0x00,
                  0x00, 0x00, 0xB4, 0x42, 0xB2, 0x80});
  Sector legit1 = SignedSector({0x33, 0xC0, 0x8E, 0xD0});
  Put(legit1, 60, {0xB4, 0x02, 0xB0, 0x01, 0xBB, 0x00, 0x7C, 0xB2, 0x80, 0x8A, 0x74, 0x01, 0x8B, 0x4C, 0x02});
  Sector legit2 = SignedSector({0x33, 0xC0, 0x8E, 0xD0});
  Put(legit2, 490, {0x04, 0x38, 0x64, 0x04, 0x74, 0x0D, 0x38, 0x44, 0x04, 0x74});
  Sector vista = Windows7Sector();
  vista[100] = 0x90;  // no cli before the gate's opening
  // In Windows7Sector the FB lies at 120 + 7 = 127. Moving it one byte on to 128 is enough to lose
  // the 7/8 name, so its place after the last gate write is part of the rule.
  Sector vista_late_sti = Windows7Sector();
  vista_late_sti[127] = 0x90;
  vista_late_sti[128] = 0xFB;
  Sector no_gate = SignedSector({0x33, 0xC0, 0x8E, 0xD0, 0xBC, 0x00, 0x7C, 0x8E, 0xC0, 0x8E, 0xD8, 0x8B, 0xF4, 0xBF,
                                 0x00, 0x06});
  // Differs from no_gate by the added text alone, so the imaging tool's rule has to win over the
  // general Vista/7/8 name.
  Sector kiwi = no_gate;
  PutText(kiwi, 400, "FDST");
  // The first 11 bytes of no_gate without the five that follow them; those five are what lifts
  // no_gate from Standard to a Windows name.
  Sector standard = SignedSector({0x33, 0xC0, 0x8E, 0xD0, 0xBC, 0x00, 0x7C, 0x8E, 0xC0, 0x8E, 0xD8});
  // The "grub" case below has the same jump and the same GRUB text. The int13 text alone turns the
  // Linux name into the malicious one, so that rule has to be tried before the Linux one.
  Sector grub_int13 = WithText(WithText(SignedSector({0xEB, 0x63}), 0x180, "GRUB "), 0x190, "int13");
  // The jump alone gives the Lenovo name; with GRUB in the sector the text wins, so the text rule
  // must come first.
  Sector lenovo = SignedSector({0xEB, 0x0E});
  Sector lenovo_with_grub = WithText(lenovo, 200, "GRUB");
  // For a marker at 4 the length field at k - 5 would lie before the start of the sector, so the
  // marker must be passed over and the other rules still run.
  Sector marker_at_four = SignedSector({0x33, 0xC0, 0x8E, 0xD0, 0xD2, 0x4E, 0x00});  // too early to be the marker

  // A marker whose block decodes to no family text still ends the rules: the third case has GRUB
  // at 300, outside the block at 200 to 263, and an opening that would earn Standard, yet it stays
  // unknown.
  const Case cases[] = {
      {"rotated ldr16", RotatedBlockSector("ldr16 ldr32"), L"TDL4 MBR Code!", 0},
      {"rotated phld", RotatedBlockSector("xx phld"), L"PiHar MBR Code!", 0},
      {"marker without text ends the rules", WithText(RotatedBlockSector("nothing"), 300, "GRUB"),
       L"MBR Code unknown", -1},
      {"marker before byte 5", marker_at_four, L"Standard MBR Code", 1},
      {"extended reads twice", maxss, L"MaxSS MBR Code!", 0},
      {"one extended read", only_one_maxss, L"Standard MBR Code", 1},
      {"xpaj", SignedSector({0xFA, 0x33, 0xC0, 0x90, 0x90, 0xEB, 0x10}), L"Xpaj MBR Code!", 0},
      {"alipop", SignedSector({0x72, 0x03, 0x73, 0x01}), L"Alipop MBR Code!", 0},
      {"mebroot", mebroot, L"Mebroot MBR Code!", 0},
      {"mebroot past its window", mebroot_late, L"Standard MBR Code", 1},
      {"plite", plite, L"Plite MBR Code!", 0},
      {"sinowal pushes", sinowal_pushes, L"Whistler/Sinowal MBR Code!", 0},
      {"sinowal si form", sinowal_si, L"Whistler/Sinowal MBR Code!", 0},
      {"sinowal di form", sinowal_di, L"Whistler/Sinowal MBR Code!", 0},
      {"grub with int13", grub_int13, L"MyBios MBR Code!", 0},
      {"testdisk", WithText(SignedSector(), 100, "TestDisk"), L"TestDisk MBR Code", 1},
      {"grub", WithText(SignedSector({0xEB, 0x63}), 0x180, "GRUB "), L"Linux MBR Code", 1},
      {"hp", WithText(SignedSector(), 300, "RECOf9"), L"HP tatooed MBR Code", 1},
      {"acer", WithText(SignedSector(), 300, "Acer"), L"Acer tatooed MBR Code", 1},
      {"lenovo", lenovo, L"Lenovo tatooed MBR Code", 1},
      {"lenovo loses to grub", lenovo_with_grub, L"Linux MBR Code", 1},
      {"toshiba", WithText(SignedSector(), 300, "RECOu"), L"Toshiba tatooed MBR Code", 1},
      {"dataplex", WithText(SignedSector(), 300, "DATAPLEX"), L"Dataplex MBR Code", 1},
      {"maker domain", WithText(SignedSector(), 300, "www.dell.com"), L"Dell MBR Code", 1},
      {"maker domain in the table is not code", WithText(SignedSector(), 450, "dell.com"), L"MBR Code unknown", -1},
      {"legit1", legit1, L"Legit1 MBR Code", 1},
      {"legit2 in the table area", legit2, L"Legit2 MBR Code", 1},
      {"legit3", SignedSector({0xE8, 0x12, 0x01, 0xB9, 0xF0, 0x01, 0xBE, 0x10, 0x7C, 0xBF, 0x10, 0x06}),
       L"Legit3 MBR Code", 1},
      {"sixteen nops", NopFlood(16), L"Suspicious NOP-flood MBR Code!", 0},
      {"fifteen nops", NopFlood(15), L"MBR Code unknown", -1},
      {"empty code", SignedSector(), L"MBR Code unknown", -1},
      {"xp", XpSector(), L"Windows XP MBR Code", 1},
      {"not relocating", standard, L"Standard MBR Code", 1},
      {"seven", Windows7Sector(), L"Windows 7/8 MBR Code", 1},
      {"vista: no cli", vista, L"Windows Vista MBR Code", 1},
      {"vista: sti elsewhere", vista_late_sti, L"Windows Vista MBR Code", 1},
      {"no gate writes", no_gate, L"Windows Vista/7/8 MBR Code", 1},
      {"imaging tool", kiwi, L"KIWI Image system MBR Code", 1},
  };
  for (const Case& c : cases) {
    MbrView view = Identified(c.sector);
    EXPECT_EQ(view.code_name, c.name) << c.what;
    EXPECT_EQ(view.verdict, c.verdict) << c.what;
  }
}

TEST(IdentifyBootCode, HiddenSmallNtfsPartitionMarksTheSector) {
  struct Case {
    std::uint8_t boot;
    std::uint8_t type;
    std::uint32_t sectors;
    bool flagged;
  };
  // The size is counted in millions of bytes: 27343 * 512 = 13999616 is still flagged and 29297 *
  // 512 = 15000064 is not. The last three rows each change one condition: hidden, active or NTFS.
  const Case cases[] = {
      {0x80, 0x17, 20000, true},    // 10 MB
      {0x80, 0x17, 27343, true},    // 13.99 MB
      {0x80, 0x17, 29297, false},   // 15.0 MB
      {0x80, 0x07, 20000, false},   // visible NTFS
      {0x00, 0x17, 20000, false},   // not active
      {0x80, 0x1B, 20000, false},   // hidden, but FAT32
  };
  for (const Case& c : cases) {
    Sector s = Windows7Sector();
    // An ordinary large NTFS partition in slot 0 moves the tested entry to slot 1, so the index in
    // the name and in suspicious_partition has to be the entry's own, not just the first.
    PutEntry(s, 0, 0x00, 0x07, 2048, 4000000);
    PutEntry(s, 1, c.boot, c.type, 4002048, c.sectors);
    MbrView view = Identified(s);
    if (c.flagged) {
      // The note is added after the loader's name and the verdict drops from 1 to 0, although the
      // code itself is a known Windows loader.
      EXPECT_EQ(view.code_name, L"Windows 7/8 MBR Code [possible maxSST in 1!]") << c.sectors;
      EXPECT_EQ(view.verdict, 0);
      EXPECT_EQ(view.suspicious_partition, 1);
    } else {
      EXPECT_EQ(view.code_name, L"Windows 7/8 MBR Code") << int(c.type) << " " << c.sectors;
      EXPECT_EQ(view.verdict, 1);
      EXPECT_EQ(view.suspicious_partition, -1);
    }
  }
}

// Starts from fresh records on each call, so nothing carries over between two checks of the same
// drives. The roads point back at `fake`, which must live as long as they are used.
std::array<MbrRecord, 5> Check(FakeRoads& fake) {
  std::array<MbrRecord, 5> records{};
  CheckBootSectors(records, fake.Roads(), g_log);
  return records;
}

TEST(CheckBootSectors, AtaVariantsAreTriedInOrderUntilOneReadsASignedSector) {
  FakeRoads fake;
  fake.drives[0].ata = Windows7Sector();
  // Method 2 asks for sector number 1, which the fake answers with success and zeros. The reader
  // must reject that for its lack of a boot signature and go on to method 1.
  fake.drives[0].ata_sector_numbers = {0};  // only the variants that ask for sector number 0 work
  std::array<std::uint8_t, 512> buffer{};
  std::uint32_t method = ReadAtaWithFallback(fake.Roads(), buffer, 0);
  EXPECT_EQ(method, 1u);
  ASSERT_EQ(fake.ata_reads.size(), 2u);
  EXPECT_EQ(fake.ata_reads[0].address, 1u);  // method 2 first
  EXPECT_EQ(fake.ata_reads[0].command, 0x20);
  EXPECT_EQ(fake.ata_reads[1].address, 0u);
  EXPECT_EQ(buffer, Windows7Sector());

  fake.ata_reads.clear();
  // Now no sector number gives a signed sector, so all four variants are used up, in the order 2,
  // 1, 4, 3, and the result is 0.
  fake.drives[0].ata_sector_numbers = {};
  EXPECT_EQ(ReadAtaWithFallback(fake.Roads(), buffer, 0), 0u);
  ASSERT_EQ(fake.ata_reads.size(), 4u);
  // The road is handed just the variant's extra flag. The direction bit is not part of it; that is
  // added when the request is built.
  EXPECT_EQ(fake.ata_reads[2].flags, kAtaFlagUseDma);
  EXPECT_EQ(fake.ata_reads[2].address, 1u);  // method 4
  EXPECT_EQ(fake.ata_reads[3].command, 0xC8);
  EXPECT_EQ(fake.ata_reads[3].address, 0u);  // method 3

  FakeRoads none;  // a drive that does not exist: the buffer keeps its fill
  // Cleared first so that the 0x41 checked below can only have been written by the reader itself:
  // the fake fails for this drive without touching the buffer.
  buffer.fill(0);
  EXPECT_EQ(ReadAtaWithFallback(none.Roads(), buffer, 4), 0u);
  EXPECT_EQ(buffer[0], 0x41);
  EXPECT_EQ(buffer[511], 0x41);
}

TEST(CheckBootSectors, ComparesTheRoadsAndReportsEachDrive) {
  Sector clean = Windows7Sector();
  PutEntry(clean, 0, 0x80, 0x07, 2048, 2097152);
  Sector infected = RotatedBlockSector("ldr16");
  // The same table as in `clean`, so the two sectors differ in their code alone and one expected
  // table line serves both blocks of the report.
  PutEntry(infected, 0, 0x80, 0x07, 2048, 2097152);

  FakeRoads fake;
  fake.drives[0] = {clean, clean, clean, {1}, L"Clean Disk"};
  fake.drives[1] = {clean, clean, infected, {1}, L"Faked Disk"};  // the filter hides it from user mode and SCSI
  fake.drives[2] = {Sector{}, std::nullopt, infected, {1}, L"Zero Disk"};
  fake.drives[3] = {infected, std::nullopt, std::nullopt, {1}, L""};
  auto records = Check(fake);

  EXPECT_TRUE(records[0].user_present && records[0].spti_present && records[0].apti_present);
  EXPECT_FALSE(records[0].user_differs_from_spti || records[0].user_differs_from_apti);
  EXPECT_EQ(records[0].apti.ata_method, 2u);
  EXPECT_EQ(records[0].user.verdict, 1);
  EXPECT_EQ(records[0].user.model, L"Clean Disk");

  EXPECT_FALSE(records[1].user_differs_from_spti);
  EXPECT_TRUE(records[1].user_differs_from_apti);
  EXPECT_EQ(records[1].apti.code_name, L"TDL4 MBR Code!");
  EXPECT_EQ(records[1].apti.verdict, 0);

  EXPECT_FALSE(records[2].user_present);  // all zeros: not a reading
  EXPECT_TRUE(records[2].apti_present);
  // A false flag means that no difference was found, not that both copies were read: this drive
  // has no user reading to compare with.
  EXPECT_FALSE(records[2].user_differs_from_apti);
  EXPECT_TRUE(records[2].user.code_name.empty());

  EXPECT_TRUE(records[3].user_present);
  EXPECT_FALSE(records[3].spti_present || records[3].apti_present);
  // Drive 4 is unknown to the fake, so no road answers. Its record stays empty and the expected
  // report has no block for it.
  EXPECT_FALSE(records[4].user_present || records[4].spti_present || records[4].apti_present);

  std::wstring table = L"Partition table:\n0 - [ACTIVE] NTFS (0x07) [VISIBLE] Offset (sectors): 2048 | Size: 1024 Mo\n";
  // The digests are computed from the same sectors, so the text fixes the layout: the MD5 of all
  // 512 bytes, then that of the first 446 with the name of the code.
  std::wstring clean_block = L"[MBR] " + LowerMd5Hex(clean.data(), 512) + L"\n[BSP] " +
                             LowerMd5Hex(clean.data(), 446) + L" : Windows 7/8 MBR Code\n" + table;
  std::wstring infected_block = L"[MBR] " + LowerMd5Hex(infected.data(), 512) + L"\n[BSP] " +
                                LowerMd5Hex(infected.data(), 446) + L" : TDL4 MBR Code!\n" + table;
  // LL1 is the SCSI copy and LL2 the ATA copy. A low-level copy gets its own block just when it
  // differs from the user copy, as on drive 1; drives whose copies agree show the sector once.
  std::wstring expected =
      L"\n+++++ PhysicalDrive0: Clean Disk +++++\n--- User ---\n" + clean_block +
      L"User = LL1 ... OK!\nUser = LL2 ... OK!\n"
      L"\n+++++ PhysicalDrive1: Faked Disk +++++\n--- User ---\n" + clean_block +
      L"User = LL1 ... OK!\nUser != LL2 ... KO!\n--- LL2 ---\n" + infected_block +
      L"\n+++++ PhysicalDrive2: Zero Disk +++++\nError reading User MBR!\nError reading LL1 MBR!\n"
      L"User = LL2 ... OK!\n"
      L"\n+++++ PhysicalDrive3:  +++++\n--- User ---\n" + infected_block +
      L"Error reading LL1 MBR!\nError reading LL2 MBR!\n";
  EXPECT_EQ(FormatBootSectorReport(records), expected);

  // A sector without the signature is parsed and compared, and shown as not valid.
  FakeRoads unsigned_disk;
  Sector bare = clean;
  // Only the last signature byte changes. The code and the table are still there, so it is the
  // signature alone that replaces the digests and the partition lines with NOT VALID.
  bare[511] = 0;
  unsigned_disk.drives[0] = {bare, bare, std::nullopt, {1}, L"Bare"};
  EXPECT_EQ(FormatBootSectorReport(Check(unsigned_disk)),
            L"\n+++++ PhysicalDrive0: Bare +++++\n--- User ---\n[MBR] NOT VALID\nUser = LL1 ... OK!\n"
            L"Error reading LL2 MBR!\n");
}

class BootSectorDumps : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("ox_mbr_dumps_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // Where the backslash is no separator, the dumps land beside folder_ and not in it, so
    // remove_all would leave them behind. The loops cover 3 roads, 5 drives, 2 stamps and 2
    // endings, 60 names; a test that uses another stamp or a "(2)" must extend them. Removing a
    // name that does not exist does nothing.
    for (const char* road : {"_User", "_LL1", "_LL2"}) {
      for (int d = 0; d < 5; ++d) {
        for (const char* stamp : {kStamp, kLaterStamp}) {
          for (const char* more : {"", "(1)"}) {
            std::remove(to_utf8(Path(d, (std::string(road) + "_" + stamp + more + ".dat").c_str())).c_str());
          }
        }
      }
    }
    fs::remove_all(folder_);
  }
  static constexpr const char* kStamp = "20261218-101500";
  static constexpr const char* kLaterStamp = "20261218-101501";
  // The dump of one road under the first stamp: "_User" -> "_User_20261218-101500.dat".
  std::wstring Dumped(int drive, const char* road, const char* more = "") const {
    // The mark for a name already taken goes between the stamp and the extension, as in "_User_" +
    // stamp + "(1).dat".
    return Path(drive, (std::string(road) + "_" + kStamp + more + ".dat").c_str());
  }
  std::wstring Folder() const { return folder_.wstring(); }
  // The program joins with a backslash; on the host build that is part of the file's name.
  std::wstring Path(int drive, const char* suffix) const {
    return Folder() + L"\\PhysicalDrive" + std::to_wstring(drive) + from_utf8(suffix, std::strlen(suffix));
  }
  // A file that cannot be opened reads as empty and fails the size test, so this also checks that
  // the dump exists. The cast is needed because char may be signed: 0xAA would compare as -86 and
  // never equal the byte.
  bool Holds(const std::wstring& path, const Sector& sector) const {
    std::ifstream in(to_utf8(path), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.size() == 512 && std::equal(bytes.begin(), bytes.end(), sector.begin(),
                                             [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
  }
  bool Exists(const std::wstring& path) const { return fs::exists(fs::path(to_utf8(path))); }
  fs::path folder_;
};

TEST_F(BootSectorDumps, OnlyDifferingLowLevelCopiesAreDumpedAndTheDisksOwnSectorIsKept) {
  Sector clean = Windows7Sector();
  Sector infected = RotatedBlockSector("ldr16");
  FakeRoads fake;
  fake.drives[0] = {clean, clean, clean, {1}, L""};
  fake.drives[1] = {clean, clean, infected, {1}, L""};
  fake.drives[2] = {clean, infected, std::nullopt, {1}, L""};
  auto records = Check(fake);
  const std::wstring stamp = from_utf8(kStamp, std::strlen(kStamp));
  // The user copy is written for each drive that has one. What goes into sector_copy is the file
  // holding what the ATA road read, since the repair writes by that road and its copy must show
  // what was really on the disk.
  DumpBootSectors(Folder(), stamp, records, g_log);

  EXPECT_TRUE(Holds(Dumped(0, "_User"), clean));
  EXPECT_FALSE(Exists(Dumped(0, "_LL1")));
  EXPECT_FALSE(Exists(Dumped(0, "_LL2")));
  // The ATA copy equals the user copy here, so the user file stands for both and no second one is
  // written.
  EXPECT_EQ(records[0].sector_copy, Dumped(0, "_User"));

  EXPECT_TRUE(Holds(Dumped(1, "_User"), clean));
  EXPECT_FALSE(Exists(Dumped(1, "_LL1")));
  EXPECT_TRUE(Holds(Dumped(1, "_LL2"), infected));
  EXPECT_EQ(records[1].sector_copy, Dumped(1, "_LL2"));

  EXPECT_TRUE(Holds(Dumped(2, "_LL1"), infected));
  EXPECT_TRUE(records[2].sector_copy.empty());  // no ATA reading: nothing to restore to

  // A dump that cannot be written leaves no copy to rely on.
  auto again = Check(fake);
  // The parent folder does not exist, so each file fails to open. The failure has to show as an
  // empty path, because the repair takes a filled one as proof that the old sector can be
  // restored.
  DumpBootSectors(Folder() + L"/missing/folder", stamp, again, g_log);
  EXPECT_TRUE(again[0].sector_copy.empty());
  EXPECT_TRUE(again[1].sector_copy.empty());
}

// The next Scan, after a repair wrote drive 1's sector over the infected one that every road saw,
// in the same second and in a later one: the first dump, whose path the user was given, keeps the
// sector as it was before the repair.
TEST_F(BootSectorDumps, ASecondScanNeverOverwritesTheFirstDump) {
  Sector clean = Windows7Sector();
  Sector infected = RotatedBlockSector("ldr16");
  FakeRoads fake;
  // All roads agree on the infected sector, so there is a single dump, the user one, and
  // sector_copy points to it.
  fake.drives[1] = {infected, infected, infected, {1}, L""};
  auto first = Check(fake);
  const std::wstring stamp = from_utf8(kStamp, std::strlen(kStamp));
  DumpBootSectors(Folder(), stamp, first, g_log);
  ASSERT_EQ(first[1].sector_copy, Dumped(1, "_User"));

  fake.drives[1] = {clean, clean, clean, {1}, L""};
  auto same_second = Check(fake);
  DumpBootSectors(Folder(), stamp, same_second, g_log);
  // The name for this second is taken, so the new dump gets "(1)" instead of replacing the old
  // file.
  EXPECT_EQ(same_second[1].sector_copy, Dumped(1, "_User", "(1)"));
  auto later = Check(fake);
  DumpBootSectors(Folder(), from_utf8(kLaterStamp, std::strlen(kLaterStamp)), later, g_log);
  // A later stamp makes a name that is still free, so no number is added.
  EXPECT_EQ(later[1].sector_copy, Path(1, (std::string("_User_") + kLaterStamp + ".dat").c_str()));

  // The contents are read after all three dumps were made; a check right after the first one would
  // miss a later overwrite.
  EXPECT_TRUE(Holds(Dumped(1, "_User"), infected)) << "the sector as it was before the repair is kept";
  EXPECT_TRUE(Holds(Dumped(1, "_User", "(1)"), clean));
  EXPECT_TRUE(Holds(later[1].sector_copy, clean));
}

// Records as the check leaves them, for the repair.
std::array<MbrRecord, 5> Checked(FakeRoads& fake) {
  auto records = Check(fake);
  for (MbrRecord& record : records) {
    // Stands in for the dump step without writing a file, and keeps its rule that a copy exists
    // just for drives the ATA road could read. The repair accepts this path although nothing was
    // saved under it: what it tests is that the path is not empty.
    if (record.apti_present) record.sector_copy = L"C:\\OX_Quarantine\\PhysicalDrive_copy.dat";
  }
  return records;
}

struct Images {
  std::map<int, Sector> stored;
  // The source keeps a pointer to this object, so the Images must outlive the repair call. An id
  // that is not in the map fails, which the repair reports as "Backup not valid".
  StoredBootImages Source() {
    return {this, [](void* c, int id, Sector& out) {
              auto* self = static_cast<Images*>(c);
              auto it = self->stored.find(id);
              if (it == self->stored.end()) return false;
              out = it->second;
              return true;
            }};
  }
};

// The repair writes through ATA pass-through only: the systems without it are told so up front.
TEST(FixBootSector, AtaPassThroughByWindowsVersion) {
  struct Case {
    const char* system;
    std::uint32_t major, minor, service_pack;
    bool workstation, available;
  };
  // Version 5.2 without a service pack stands here twice with opposite answers: the server edition
  // has no ATA pass-through and the workstation edition has it, so the version numbers alone
  // cannot decide.
  const Case cases[] = {
      {"2000 SP4", 5, 0, 4, true, false},
      {"XP RTM", 5, 1, 0, true, false},
      {"XP SP1", 5, 1, 1, true, false},
      {"XP SP2", 5, 1, 2, true, true},
      {"XP SP3", 5, 1, 3, true, true},
      {"Server 2003 RTM", 5, 2, 0, false, false},
      {"Server 2003 SP1", 5, 2, 1, false, true},
      {"XP x64", 5, 2, 0, true, true},
      {"Vista RTM", 6, 0, 0, true, true},
      {"8", 6, 2, 0, true, true},
      {"NT 4", 4, 0, 6, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AtaPassThroughAvailable(c.major, c.minor, c.service_pack, c.workstation), c.available) << c.system;
  }
}

TEST(FixBootSector, RefusesWithoutWritingWhenItCannotRepairSafely) {
  Sector clean = Windows7Sector();
  PutEntry(clean, 0, 0x80, 0x07, 2048, 2097152);
  Sector infected = RotatedBlockSector("ldr16");
  Sector hidden_part = infected;
  // Active, type 0x17 and 20000 * 512 = 10240000 bytes, small enough for the hidden-partition
  // rule. It is put in the copy below Windows, which is the one the repair has to judge.
  PutEntry(hidden_part, 1, 0x80, 0x17, 4000000, 20000);
  Images images;
  // Windows 7 is the one image in store, so choosing Windows XP is a valid choice whose image
  // cannot be loaded.
  images.stored[kWindows7ImageId] = Windows7Sector();

  struct Case {
    const char* what;
    FakeDrive drive;
    const wchar_t* choice;
    bool keep_copy;
    const wchar_t* error;
  };
  const Case cases[] = {
      {"no user reading", {std::nullopt, clean, clean, {1}, L""}, L"Windows 7 MBR", true, L"Read method error"},
      {"no ATA reading", {clean, clean, std::nullopt, {1}, L""}, L"Windows 7 MBR", true, L"Read method error"},
      {"not faked, no choice", {infected, infected, infected, {1}, L""}, L"", true,
       L"MBR is not faked, need a selected backup (XP, Vista, Seven)"},
      {"unknown choice", {infected, infected, infected, {1}, L""}, L"Windows 98 MBR", true, L"Backup not valid"},
      {"image missing", {infected, infected, infected, {1}, L""}, L"Windows XP MBR", true, L"Backup not valid"},
      {"hidden partition below", {clean, clean, hidden_part, {1}, L""}, L"", true,
       L"Partition repair not yet supported"},
      {"hidden partition below, with choice", {clean, clean, hidden_part, {1}, L""}, L"Windows 7 MBR", true,
       L"Partition repair not yet supported"},
      {"no verified copy", {clean, clean, infected, {1}, L""}, L"", false,
       L"No verified copy of the current MBR in the quarantine folder"},
  };
  for (const Case& c : cases) {
    FakeRoads fake;
    fake.drives[0] = c.drive;
    auto records = Checked(fake);
    // Checked fills in a copy for each drive with an ATA reading, so the last case has to clear it
    // to reach that refusal.
    if (!c.keep_copy) records[0].sector_copy.clear();
    // Filled beforehand to show that a refusal replaces the old text instead of leaving or
    // extending it.
    std::wstring error = L"stale";
    EXPECT_FALSE(FixBootSector(records, 0, c.choice, fake.Roads(), images.Source(), g_log, error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_TRUE(fake.writes.empty()) << c.what;
  }
  FakeRoads fake;
  auto records = Checked(fake);
  std::wstring error;
  // Index 7 lies past the five records and must be refused before any of them is looked at.
  EXPECT_FALSE(FixBootSector(records, 7, L"", fake.Roads(), images.Source(), g_log, error));
  EXPECT_EQ(error, L"Read method error");
}

TEST(FixBootSector, FakedSectorIsWrittenBackFromTheUserCopyWithTheReadingVariant) {
  Sector clean = Windows7Sector();
  PutEntry(clean, 0, 0x80, 0x07, 2048, 2097152);
  Put(clean, 440, {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x00});
  // This sector has no partition table and no disk signature. Comparing the write with the whole
  // of `clean` thus shows that bytes 440 to 509 come from the user copy too and are not merged
  // from the ATA copy.
  Sector infected = RotatedBlockSector("ldr16");
  struct Case {
    std::vector<std::uint32_t> sector_numbers;  // which decides the method that reads
    std::uint16_t flags;
    std::uint32_t address;
    std::uint8_t command;
  };
  // A drive that answers to sector number 1 is read by method 2, one that answers to 0 by method
  // 1. The write must use the same number, or it would go to another sector than the one that was
  // read.
  const Case cases[] = {{{1}, 0, 1, 0x30}, {{0}, 0, 0, 0x30}};  // extra flags: none without DMA
  for (const Case& c : cases) {
    FakeRoads fake;
    fake.drives[0] = {clean, clean, infected, c.sector_numbers, L""};
    auto records = Checked(fake);
    // Empty on purpose: with a faked sector and no choice the user copy is the source, so no
    // stored image may be needed.
    Images none;
    std::wstring error;
    ASSERT_TRUE(FixBootSector(records, 0, L"", fake.Roads(), none.Source(), g_log, error)) << error;
    ASSERT_EQ(fake.writes.size(), 1u);
    EXPECT_EQ(fake.writes[0].data, clean);
    EXPECT_EQ(fake.writes[0].flags, c.flags);
    EXPECT_EQ(fake.writes[0].address, c.address);
    EXPECT_EQ(fake.writes[0].command, c.command);
  }
  // DMA variants write with DMA.
  std::array<MbrRecord, 5> records{};
  // Built by hand because the fake looks at the sector number and not at the DMA flag: method 2 or
  // 1 would read the drive before 4 or 3 got its turn.
  records[0].user_present = records[0].apti_present = records[0].user_differs_from_apti = true;
  records[0].user.sector = clean;
  records[0].sector_copy = L"copy";
  for (std::uint32_t method : {3u, 4u}) {
    records[0].apti.ata_method = method;
    FakeRoads fake;
    Images none;
    std::wstring error;
    ASSERT_TRUE(FixBootSector(records, 0, L"", fake.Roads(), none.Source(), g_log, error));
    EXPECT_EQ(fake.writes[0].flags, kAtaFlagUseDma);
    EXPECT_EQ(fake.writes[0].command, 0xCA);
    EXPECT_EQ(fake.writes[0].address, method == 4 ? 1u : 0u);
  }
  // The value left when no variant could read the drive. Without a method there is no known way to
  // address sector 0, so the repair must stop before writing.
  records[0].apti.ata_method = 0;
  FakeRoads fake;
  Images none;
  std::wstring error;
  EXPECT_FALSE(FixBootSector(records, 0, L"", fake.Roads(), none.Source(), g_log, error));
  EXPECT_EQ(error, L"Method not supported");
  EXPECT_TRUE(fake.writes.empty());
}

TEST(FixBootSector, StoredImageKeepsTheDrivesTableAndDiskSignature) {
  Sector drive = RotatedBlockSector("ldr16");
  PutEntry(drive, 0, 0x80, 0x07, 2048, 2097152);
  PutEntry(drive, 1, 0x00, 0x83, 3000000, 500000);
  Put(drive, 440, {0x12, 0x34, 0x56, 0x78, 0x5A, 0x5A});
  Sector image = Windows7Sector();
  // The image has a disk signature and a table of its own. Neither may reach the drive: a foreign
  // table would lose its partitions, and Windows knows a disk by its signature.
  Put(image, 440, {0x99, 0x99, 0x99, 0x99, 0x00, 0x00});
  PutEntry(image, 0, 0x80, 0x07, 63, 100);
  Images images;
  images.stored[kWindows7ImageId] = image;

  FakeRoads fake;
  // All roads show the same sector, so it is not faked and the repair needs a chosen image.
  fake.drives[0] = {drive, drive, drive, {1}, L""};
  auto records = Checked(fake);
  std::wstring error;
  // The choice is given in lower case here and as "Windows 7 MBR" elsewhere; both must find the
  // image.
  ASSERT_TRUE(FixBootSector(records, 0, L"windows 7 mbr", fake.Roads(), images.Source(), g_log, error)) << error;
  ASSERT_EQ(fake.writes.size(), 1u);
  const Sector& written = fake.writes[0].data;
  EXPECT_TRUE(std::equal(written.begin(), written.begin() + 440, image.begin()));
  // These 70 bytes stay the drive's own: 4 of disk signature, 2 of reserved word and 64 of
  // partition table, 440 + 70 = 510.
  EXPECT_TRUE(std::equal(written.begin() + 440, written.begin() + 510, drive.begin() + 440));
  EXPECT_EQ(written[510], 0x55);
  EXPECT_EQ(written[511], 0xAA);
  EXPECT_EQ(Identified(written).code_name, L"Windows 7/8 MBR Code");

  fake.write_fails = true;
  EXPECT_FALSE(FixBootSector(records, 0, L"Windows 7 MBR", fake.Roads(), images.Source(), g_log, error));
  // A search backwards from position 0 can match just at the start, so this tests the prefix: the
  // road's own error text must reach the caller.
  EXPECT_EQ(error.rfind(L"DeviceIoControl failed with error : ", 0), 0u);
}

}  // namespace
