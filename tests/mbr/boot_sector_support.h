#pragma once
// Sectors for the boot-sector tests: built byte by byte, and a stand-in for the drive roads that
// answers each road from its own sector and records the writes.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mbr/sector_roads.h"

using Sector = std::array<std::uint8_t, 512>;

// A sector with the boot signature; `code` at `at`.
inline Sector SignedSector(std::initializer_list<std::uint8_t> code = {}, std::size_t at = 0) {
  Sector s{};
  std::size_t i = at;
  for (std::uint8_t b : code) s[i++] = b;
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

inline void Put(Sector& s, std::size_t at, std::initializer_list<std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) s[at++] = b;
}

inline void PutText(Sector& s, std::size_t at, const char* text) {
  for (; *text != 0; ++text) s[at++] = static_cast<std::uint8_t>(*text);
}

inline void PutEntry(Sector& s, int index, std::uint8_t boot, std::uint8_t type, std::uint32_t start,
                     std::uint32_t count) {
  std::size_t at = 446 + 16 * static_cast<std::size_t>(index);
  s[at] = boot;
  s[at + 4] = type;
  for (int i = 0; i < 4; ++i) {
    s[at + 8 + i] = static_cast<std::uint8_t>(start >> (8 * i));
    s[at + 12 + i] = static_cast<std::uint8_t>(count >> (8 * i));
  }
}

// One drive as the roads see it. A missing sector makes its road fail; `ata_methods` are the
// variants whose request succeeds (others fail).
struct FakeDrive {
  std::optional<Sector> user;
  std::optional<Sector> scsi;
  std::optional<Sector> ata;
  std::vector<std::uint32_t> ata_sector_numbers = {1};  // CHS: sector number 1 is the first sector
  std::wstring model = L"Test Disk";
};

struct AtaCall {
  std::uint16_t flags;
  std::uint32_t address;
  std::uint8_t command;
};

struct AtaWrite {
  std::uint16_t flags;
  std::uint32_t drive;
  std::uint32_t address;
  std::uint8_t command;
  Sector data;
};

struct FakeRoads {
  std::map<std::uint32_t, FakeDrive> drives;
  std::vector<AtaCall> ata_reads;
  std::vector<AtaWrite> writes;
  bool write_fails = false;

  SectorRoads Roads() {
    SectorRoads roads;
    roads.context = this;
    roads.read_user = [](void* c, std::uint8_t* buffer, std::uint32_t drive) {
      return Copy(static_cast<FakeRoads*>(c)->Find(drive, &FakeDrive::user), buffer);
    };
    roads.read_scsi = [](void* c, std::uint8_t* buffer, std::uint32_t drive) {
      return Copy(static_cast<FakeRoads*>(c)->Find(drive, &FakeDrive::scsi), buffer);
    };
    roads.read_ata = [](void* c, std::uint16_t flags, std::uint32_t address, std::uint8_t* buffer, std::uint32_t drive,
                        std::uint8_t command) {
      auto* self = static_cast<FakeRoads*>(c);
      self->ata_reads.push_back({flags, address, command});
      auto it = self->drives.find(drive);
      if (it == self->drives.end() || !it->second.ata) return false;
      bool answers = false;
      for (std::uint32_t n : it->second.ata_sector_numbers) answers = answers || n == address;
      // A sector number the drive does not take still "succeeds" with a buffer of zeros, as a
      // request can: the signature test must catch it.
      for (std::size_t i = 0; i < 512; ++i) buffer[i] = answers ? (*it->second.ata)[i] : 0;
      return true;
    };
    roads.write_ata = [](void* c, std::wstring& error, std::uint16_t flags, const std::uint8_t* buffer,
                         std::uint32_t drive, std::uint32_t address, std::uint8_t command) {
      auto* self = static_cast<FakeRoads*>(c);
      if (self->write_fails) {
        error = L"DeviceIoControl failed with error : [0x32] The request is not supported.";
        return false;
      }
      AtaWrite write{flags, drive, address, command, {}};
      for (std::size_t i = 0; i < 512; ++i) write.data[i] = buffer[i];
      self->writes.push_back(write);
      return true;
    };
    roads.read_disk_info = [](void* c, MbrView& view, DebugLog&) {
      auto* self = static_cast<FakeRoads*>(c);
      auto it = self->drives.find(static_cast<std::uint32_t>(view.drive_index));
      if (it != self->drives.end()) view.model = it->second.model;
    };
    return roads;
  }

 private:
  const std::optional<Sector>* Find(std::uint32_t drive, std::optional<Sector> FakeDrive::*road) const {
    auto it = drives.find(drive);
    return it == drives.end() ? nullptr : &(it->second.*road);
  }
  static bool Copy(const std::optional<Sector>* sector, std::uint8_t* buffer) {
    if (sector == nullptr || !sector->has_value()) return false;
    for (std::size_t i = 0; i < 512; ++i) buffer[i] = (**sector)[i];
    return true;
  }
};

// Code that the rules name as each Windows generation.
inline Sector Windows7Sector() {
  Sector s = SignedSector({0x33, 0xC0, 0x8E, 0xD0, 0xBC, 0x00, 0x7C, 0x8E, 0xC0, 0x8E, 0xD8, 0xBE, 0x00, 0x7C, 0xBF,
                           0x00, 0x06});
  Put(s, 100, {0xFA, 0xB0, 0xD1, 0xE6, 0x64});
  Put(s, 120, {0xB0, 0xFF, 0xE6, 0x64, 0xE8, 0x10, 0x00, 0xFB});
  return s;
}
