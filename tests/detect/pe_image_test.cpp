// The PE reader over MinGW-built images: where signatures are searched, code reads by RVA, and a
// table of broken images (one field broken per case, on a fresh copy).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "detect/pe_image.h"
#include "tests/detect/pe_fixtures.h"

extern const unsigned char kPeFixture64Signed[];
extern const unsigned kPeFixture64Signed_size;

namespace {

// Turns plain text into the hexadecimal form add_signature takes. The list is prepared last,
// because adding an entry afterwards would leave its index out of date.
SignatureList Signatures(std::initializer_list<std::pair<const wchar_t*, std::string>> items) {
  SignatureList list;
  for (const auto& [name, text] : items) add_signature(list, name, Hex(text));
  prepare_signatures(list);
  return list;
}

// False means either that the image didn't open or that nothing was found; a test that needs to
// tell these apart calls pe_open_bytes itself.
bool ScanBytes(const std::vector<std::uint8_t>& bytes, const SignatureList& list, std::wstring& name) {
  PeImage image;
  if (!pe_open_bytes(image, bytes.data(), bytes.size())) return false;
  bool found = scan_pe_image(image, list, name);
  pe_close(image);
  return found;
}

// Returns an empty path when the file can't be created. The path is widened char by char, which is
// right only for ASCII, and the caller removes the file.
std::wstring WriteTemp(const std::vector<std::uint8_t>& bytes, const char* file_name) {
  std::string path = testing::TempDir() + file_name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return L"";
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return std::wstring(path.begin(), path.end());
}

TEST(PeImage, ReadsBothBitnesses) {
  for (bool wide : {true, false}) {
    std::vector<std::uint8_t> bytes = wide ? Fixture64() : Fixture32();
    PeImage image;
    ASSERT_TRUE(pe_open_bytes(image, bytes.data(), bytes.size()));
    EXPECT_EQ(image.is_64bit, wide);
    EXPECT_EQ(image.nt_headers.size(), wide ? kPeNtHeaders64Size : kPeNtHeadersSize);
    int mark = SectionIndex(bytes, ".oxmark");
    ASSERT_GE(mark, 0);
    ASSERT_LT(static_cast<std::size_t>(mark), image.sections.size());
    const PeSection& section = image.sections[static_cast<std::size_t>(mark)];
    EXPECT_EQ(std::memcmp(section.name.data(), ".oxmark", 7), 0);

    // Code by RVA: the section's first bytes; nothing in the headers or past the raw data.
    std::array<std::uint8_t, 8> code{};
    EXPECT_EQ(section_of_rva(image, section.virtual_address), mark);
    ASSERT_TRUE(read_code_at_rva(image, section.virtual_address, code));
    EXPECT_EQ(std::string(code.begin(), code.end()), "OX-FIXTU");
    // Only four bytes of raw data remain at this address and the caller wants eight, so the read
    // must fail instead of giving a partial result.
    EXPECT_FALSE(read_code_at_rva(image, section.virtual_address + section.raw_size - 4, code));
    // RVA 0 lies in the headers, which belong to no section.
    EXPECT_EQ(section_of_rva(image, 0), -1);
    EXPECT_FALSE(read_code_at_rva(image, 0, code));
    pe_close(image);
  }
}

bool MayHoldCertificates(const std::vector<std::uint8_t>& bytes) {
  PeImage image;
  // An image that doesn't open answers true, so the EXPECT_FALSE checks below can pass only for an
  // image that was really opened and examined.
  if (!pe_open_bytes(image, bytes.data(), bytes.size())) return true;
  bool may = pe_may_hold_certificates(image);
  pe_close(image);
  return may;
}

// Only a header that plainly names no certificate table answers "none": the trust provider is
// then never asked, so a doubtful header must never answer it.
TEST(PeImage, CertificateTableOnlyRuledOutWhenTheHeaderSaysSo) {
  EXPECT_FALSE(MayHoldCertificates(Fixture64()));
  EXPECT_FALSE(MayHoldCertificates(Fixture32()));
  EXPECT_TRUE(MayHoldCertificates({kPeFixture64Signed, kPeFixture64Signed + kPeFixture64Signed_size}));
  struct Edit {
    const char* what;
    bool wide;
    std::size_t at;  // from the NT headers
    int width;
    std::uint32_t value;
  };
  // Past the 24 bytes of signature and file header, the data directories start at 96 in a 32-bit
  // optional header and at 112 in a 64-bit one. Entry 4 is the certificate table, and its size is
  // the second half of the 8-byte entry: 24 + 96 + 32 + 4 = 156, or 172 for 64-bit. The kind 0x107
  // is neither 0x10B nor 0x20B, so the place of the directories is unknown and the answer must
  // stay "may".
  const Edit edits[] = {
      {"32-bit table size", false, 24 + 96 + 4 * 8 + 4, 4, 0x200},
      {"64-bit table size", true, 24 + 112 + 4 * 8 + 4, 4, 0x200},
      {"unknown optional header kind", true, 24, 2, 0x107},
  };
  for (const Edit& edit : edits) {
    std::vector<std::uint8_t> bytes = edit.wide ? Fixture64() : Fixture32();
    std::size_t at = NtOffset(bytes) + edit.at;
    if (edit.width == 2) PutLe16(bytes, at, static_cast<std::uint16_t>(edit.value));
    else PutLe32(bytes, at, edit.value);
    EXPECT_TRUE(MayHoldCertificates(bytes)) << edit.what;
  }
}

TEST(PeImage, SignaturesOnlyInSectionsAndTheirNames) {
  std::vector<std::uint8_t> bytes = Fixture64();
  const std::string overlay = "ONLY-IN-THE-OVERLAY";
  // Bytes appended at the end are covered by no section table entry, so a search limited to
  // sections must not see them.
  bytes.insert(bytes.end(), overlay.begin(), overlay.end());
  struct Case {
    SignatureList list;
    bool found;
    const wchar_t* name;
  } const cases[] = {
      {Signatures({{L"Data", kFixtureMarker}}), true, L"Data"},
      {Signatures({{L"Packer", ".oxmark"}}), true, L"Packer"},  // a section name
      {Signatures({{L"Stub", "This program cannot be run"}}), false, L""},  // headers
      {Signatures({{L"Overlay", overlay}}), false, L""},
      // Both occur in .oxmark: the lower offset wins whatever the list order.
      {Signatures({{L"Later", "SECTION-DATA"}, {L"Earlier", "FIXTURE"}}), true, L"Earlier"},
  };
  std::wstring path = WriteTemp(bytes, "ox_pe_fixture.exe");
  ASSERT_FALSE(path.empty());
  // Each list runs twice, over the bytes in memory and over the same bytes in a file, and both
  // ways must give the same answer and name.
  for (const Case& c : cases) {
    std::wstring name;
    EXPECT_EQ(ScanBytes(bytes, c.list, name), c.found) << testing::PrintToString(c.list.items[0].name);
    EXPECT_EQ(name, c.name);
    // Without this, a name left by the first scan could make the second check pass.
    name.clear();
    EXPECT_EQ(scan_pe_for_signature(path, c.list, name), c.found) << testing::PrintToString(c.list.items[0].name);
    EXPECT_EQ(name, c.name);
  }
  std::wstring name;
  EXPECT_FALSE(scan_pe_for_signature(L"", cases[0].list, name));
  EXPECT_FALSE(scan_pe_for_signature(path + L".missing", cases[0].list, name));
  std::remove(std::string(path.begin(), path.end()).c_str());
}

// Each case breaks one thing in a fresh copy of the 64-bit image.
struct Hostile {
  const char* what;
  void (*damage)(std::vector<std::uint8_t>&);
  bool opens;
};

// Damage to the headers or the section table must stop the image from opening. Damage to the
// marker section's data position or size, or a file cut before that data, must leave it open with
// that section unreadable. The values aim at arithmetic that wraps: with data at 0x400, a size of
// 0xFFFFFFF0 would end at 0x3F0 in 32 bits and look as if it fitted. 0xFFFF sections of 40 bytes
// would need a table of 2,621,400 bytes.
const Hostile kHostile[] = {
    {"cut inside the DOS header", [](std::vector<std::uint8_t>& b) { b.resize(40); }, false},
    {"no MZ", [](std::vector<std::uint8_t>& b) { b[0] = 'X'; }, false},
    {"NT headers past the end", [](std::vector<std::uint8_t>& b) { PutLe32(b, 0x3C, 0x7FFFFFF0); }, false},
    {"NT headers at the last bytes", [](std::vector<std::uint8_t>& b) { PutLe32(b, 0x3C, b.size() - 8); }, false},
    {"no PE signature", [](std::vector<std::uint8_t>& b) { b[NtOffset(b)] = 'X'; }, false},
    {"absurd section count", [](std::vector<std::uint8_t>& b) { PutLe16(b, NtOffset(b) + 6, 0xFFFF); }, false},
    {"optional header size past the end", [](std::vector<std::uint8_t>& b) { PutLe16(b, NtOffset(b) + 0x14, 0xFFFF); },
     false},
    {"cut inside the section table", [](std::vector<std::uint8_t>& b) { b.resize(SectionEntry(b, 1) + 10); }, false},
    {"section size of 4 GiB",
     [](std::vector<std::uint8_t>& b) { PutLe32(b, SectionEntry(b, SectionIndex(b, ".oxmark")) + 0x10, 0xFFFFFFF0); },
     true},
    {"section data past the end",
     [](std::vector<std::uint8_t>& b) { PutLe32(b, SectionEntry(b, SectionIndex(b, ".oxmark")) + 0x14, 0x7FFFFFF0); },
     true},
    {"section data running past the end",
     [](std::vector<std::uint8_t>& b) {
       std::size_t entry = SectionEntry(b, SectionIndex(b, ".oxmark"));
       // Eight bytes are left in the file, just what the code read below asks for, yet that read
       // is expected to fail because the section as a whole runs past the end.
       PutLe32(b, entry + 0x14, static_cast<std::uint32_t>(b.size() - 8));
     },
     true},
    {"file cut before the marker section's data",
     [](std::vector<std::uint8_t>& b) { b.resize(GetLe32(b, SectionEntry(b, SectionIndex(b, ".oxmark")) + 0x14)); },
     true},
};

TEST(PeImage, HostileImagesGiveNoHit) {
  SignatureList list = Signatures({{L"Data", kFixtureMarker}});
  for (const Hostile& c : kHostile) {
    std::vector<std::uint8_t> bytes = Fixture64();
    c.damage(bytes);
    PeImage image;
    EXPECT_EQ(pe_open_bytes(image, bytes.data(), bytes.size()), c.opens) << c.what;
    if (c.opens) {
      // Every section is loaded, the damaged one included, so that a huge size in the header can't
      // lead to a buffer larger than the file.
      for (std::size_t i = 0; i < image.sections.size(); ++i) {
        load_section(image, static_cast<int>(i));
        EXPECT_LE(image.section_buffer.size(), bytes.size()) << c.what;  // never more than the file holds
      }
      std::array<std::uint8_t, 8> code{};
      // The lookup works on the damaged bytes too, since the cases that open leave the section
      // names and the table in place.
      int mark = SectionIndex(bytes, ".oxmark");
      EXPECT_FALSE(read_code_at_rva(image, image.sections[static_cast<std::size_t>(mark)].virtual_address, code))
          << c.what;
    }
    // Also reached after a failed open, so pe_close has to cope with an image that was refused.
    pe_close(image);
    std::wstring name;
    EXPECT_FALSE(ScanBytes(bytes, list, name)) << c.what;
  }
}

}  // namespace
