#pragma once
// The kernel's system-call table as its file on disk defines it, before anything could hook it.
//
// The kernel exports its descriptor "KeServiceDescriptorTable" as data; its start-up code fills the
// descriptor's first field with the table's address by
//     C7 05 <address of the descriptor> <address of the table>   mov dword ptr [desc], offset table
// Both addresses are absolute, so each has a base relocation. The reader finds the relocation whose
// unrelocated value is the descriptor's address and whose two preceding bytes are C7 05, takes the
// immediate after it as the table's address, and reads the table until a value that is no address
// in the image (whatever data follows the table: a zero, or the small numbers of the argument-size
// table). Each routine address is moved from the preferred base to the running kernel's load
// address.
#include <cstdint>
#include <span>
#include <vector>

// Why no table came out (the log says which).
enum class TrueTableStatus {
  kRead,            // the table was read
  kNotImage,        // no "MZ", no "PE\0\0", an optional header that is not a 32-bit one, or a
                    // file shorter than its headers or sections
  kNoExport,        // no export named "KeServiceDescriptorTable"
  kNoRelocations,   // the file is marked relocation-stripped or has no relocation directory
  kNoStore,         // no relocated "C7 05 <descriptor>" store
  kBadTable,        // the table's address lies outside the image (or its reading runs out of it),
                    // its first value is no address in the image (an empty table), or it does
                    // not end within 4096 values
};

// Short text of a status for the debug log ("read", "no export"...).
const char* TrueTableStatusText(TrueTableStatus status);

// Reads the table from the kernel file's bytes as they are on disk (not as the loader maps them)
// and the running kernel's load address. On kRead `table` gets one relocated address per service;
// on any other status it is left as it was. Every read is bounds-checked: hostile bytes give a
// status, never a read outside `file`.
TrueTableStatus ReadTrueServiceTableFromFile(std::span<const std::uint8_t> file, std::uint32_t load_address,
                                             std::vector<std::uint32_t>& table);
