/*
 * Builds scan results and run facts in memory, touching neither registry nor disk. HostileObjects
 * starts from HostileEntries and adds files, a process, a window and a boot sector around them,
 * and SampleFacts supplies the run details a report needs beside them. Each call returns a fresh
 * copy, so a test may change its own. Tests address the entries by position, so a new entry
 * belongs at the end.
 */
#pragma once
// Results with hostile names for the console program's tests and the schema check: quotes, line
// breaks, control characters, non-ASCII, an unpaired surrogate and a very long path.
#include <string>
#include <vector>

#include "app/cli/json_report.h"
#include "report/scan_objects.h"

inline RegistryEntry MakeEntry(const std::wstring& root, const std::wstring& user, const std::wstring& key,
                               const std::wstring& value, const std::wstring& status) {
  RegistryEntry entry;
  entry.root_name = root;
  entry.user_label = user;
  entry.key_path = key;
  entry.value_name = value;
  entry.status = status;
  return entry;
}

inline std::wstring LoneSurrogate() { return std::wstring(1, static_cast<wchar_t>(0xD83D)); }

inline std::vector<RegistryEntry> HostileEntries() {
  const std::wstring run = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  // Grows by 11 characters a turn from 8, so it ends at 5002, far beyond MAX_PATH.
  std::wstring long_key = L"Software";
  while (long_key.size() < 5000) long_key += L"\\deeper \u00e9t\u00e9";
  std::vector<RegistryEntry> entries = {
      MakeEntry(L"HKLM", L"", run, L"he said \"hi\"\r\nand left\t\x01\x1f\x7f", L"FOUND"),
      MakeEntry(L"HKUS", L"S-1-5-21-1", L"S-1-5-21-1\\" + run, L"\u041f\u0440\u0438\u0432\u0435\u0442 \u4e2d \U0001F600",
                L"DELETED"),
      MakeEntry(L"HKCU", L"", long_key, L"key entry \\ with backslash", L"FOUND"),
      MakeEntry(L"HKLM", L"", run, L"half " + LoneSurrogate() + L" pair", L"FOUND"),
  };
  entries[0].view = 0x100;
  entries[0].value_type = 1;
  entries[0].value_text = L"\"C:\\Users\\x\\AppData\\\u00fcpd\u00e4ter.exe\" /q\n\"\\\"";
  entries[0].reason_text = L"ROGUE";
  entries[0].backup_file = L"C:\\Users\\x\\Desktop\\OX_Quarantine\\HKLM-Run-\"he said\".reg";
  entries[1].value_type = 2;
  // The explicit length keeps the text behind the NUL: 3 + 1 + 6 = 10. Without it the constructor
  // would stop after "nul".
  entries[1].value_text = std::wstring(L"nul\0inside", 10);
  // The report test expects a null type for this value.
  entries[2].value_type = 0xFFFFFFFFu;
  entries[3].value_type = 1;
  entries[3].value_text = LoneSurrogate();
  return entries;
}

inline ScanObjects HostileObjects() {
  ScanObjects objects;
  objects.registry_entries = HostileEntries();
  FileRecord particular;
  particular.path = L"C:\\Windows\\system32\\drivers\\\u00e5tapi.sys";
  particular.name = L"\u00e5tapi.sys";
  particular.reason_tags = {L"FAKED", L"quote\"tag"};
  objects.particular_files.push_back(particular);
  FileRecord queued;
  queued.path = L"C:\\Users\\x\\AppData\\\u00fcpd\u00e4ter \"x\".exe";
  queued.name = L"\u00fcpd\u00e4ter.exe";
  queued.quarantine_name = L"\u00fcpd\u00e4ter.exe(2).vir";
  objects.quarantine_files.push_back(queued);
  // The same file also hangs on entry 0, yet the report test expects it only once in the top-level
  // list.
  objects.registry_entries[0].files.push_back(queued);
  ProcessEntry module;
  module.kind = 2;
  module.name = L"explorer.exe";
  module.module_path = L"C:\\bad\\\u4e2d.dll";
  objects.processes.push_back(module);
  WindowEntry window;
  window.window_title = L"Your PC is infected!\n\"Buy now\"";
  objects.windows.push_back(window);
  // Drive 1 rather than 0, so that a report giving the list position instead of the drive number
  // is noticed.
  objects.mbr[1].user_present = true;
  objects.mbr[1].user.verdict = 0;
  objects.mbr[1].user.code_name = L"TDL4";
  objects.hosts_path = L"C:\\Windows\\System32\\drivers\\etc\\hosts";
  return objects;
}

inline JsonRunFacts SampleFacts() {
  JsonRunFacts facts;
  facts.program = L"OstrivexCli.exe";
  facts.version = L"8.5.1";
  facts.build_date = L"Feb 12 2013";
  facts.os = L"Windows 7 Service Pack 1";
  facts.user = L"J\u00f6rg \"admin\"";
  facts.is_admin = true;
  facts.mode = L"scan";
  facts.time = L"2026-12-17T23:00:00";
  facts.quarantine_folder = L"C:\\Users\\J\u00f6rg\\Desktop\\OX_Quarantine";
  return facts;
}
