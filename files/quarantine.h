#pragma once
// The quarantine's file format and log text, kept apart from Win32 so they are checked on any host.
//
// A .vir file holds the exact bytes of the quarantined file, byte i XORed with key byte i mod 22;
// no header, no trailer, same length. The key is the one that descrambles the embedded signature
// database, so there is one secret in the program, not two.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "report/file_record.h"

inline constexpr std::size_t kQuarantineKeySize = 22;
inline constexpr const wchar_t* kQuarantineLogName = L"QuarantineReport.txt";

// The 22-byte scrambling key (the signature database's key).
const std::uint8_t* QuarantineKey();

// XORs `size` bytes that lie at `offset` in the file with the key; its own inverse.
void ScrambleBytes(std::uint8_t* data, std::size_t size, std::uint64_t offset);

// Scrambles an open file (opened for binary update) in place, 4096 bytes at a time, with the
// first `key_size` bytes of the key (at most 22); the key index runs on across blocks. True when
// every block was read and written back; an empty file is true at once. Scrambling twice gives
// the original bytes back.
bool ScrambleOpenFile(std::FILE* file, std::size_t key_size = kQuarantineKeySize);

// The name a quarantined file is stored under, before ".vir": the record's name reduced to its
// last path component (a name never places a copy outside the quarantine folder), else the
// path's file name, else "file".
std::wstring QuarantineBaseName(std::wstring_view name, std::wstring_view path);

// The n-th candidate .vir file name of a base name: n = 0 gives "a.exe.vir", n = 2 "a.exe(2).vir".
std::wstring VirFileName(std::wstring_view base, unsigned n);

// Local time of a log block.
struct LogTime {
  int day = 0;
  int month = 0;
  int year = 0;  // four digits
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Header of the block written after one removal, with its hyphen line:
// "\n\n[Tag1|Tag2] Time : 15/12/2026 04:05:06\n --------------------------\n".
std::wstring RemovalBlockHeader(const FileRecord& record, const LogTime& time);

// The result line of one removal: "[a.exe.vir] -> C:\x\a.exe\n" when removed, "REBOOT [...] -> ..."
// when scheduled for reboot, "ERROR [...] -> ..." when it failed. The bracket names the .vir file
// actually written (quarantine_name) or, when there is none, the name it would have had; a folder,
// which has no copy, is named without ".vir".
std::wstring RemovalResultLine(const FileRecord& record);

// Header of the block written by each quarantine move: "\n\n Time : ...\n --------------------------\n".
std::wstring MoveListHeader(const LogTime& time);

// One line of a quarantine move: "[a.exe.vir] -> C:\x\a.exe\n" for a copy made (naming the .vir
// written), "ERROR [a.exe.vir] -> C:\x\a.exe\n" when no copy exists.
std::wstring MoveListLine(const FileRecord& record, bool copied);
