#pragma once
// A scan context for tests that call the scanners directly, over the prefix's real installation:
// the system's facts and folders, the texts of the test program's own string tables in English,
// the program user as owner, a debug log (off until a test switches it on) and a sink that records
// what the scanners show. The shipped database and lists are opened on request.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "db/pattern_lists.h"
#include "db/signature_db.h"
#include "detect/scan_context_win.h"
#include "platform/debug_log.h"
#include "platform/privileges_win.h"
#include "platform/system_info.h"
#include "report/scan_objects.h"

// What the recording sink was shown, in order.
struct ShownRows {
  std::vector<RegistryListChoice> registry_lists;  // one per registry entry shown
  std::vector<std::wstring> statuses;              // the status line's texts
};

// Everything the context points into. Built in place and never copied or moved: `scan` holds
// pointers to the members.
struct TestScan {
  SystemInfo system;
  SignatureDb db;
  PatternLists lists;
  ScanObjects objects;
  DebugLog log;
  OwnerSid owner;
  std::uint32_t language_choice = 2;  // English
  ShownRows shown;
  ScanContext scan;

  TestScan();
  TestScan(const TestScan&) = delete;
  TestScan& operator=(const TestScan&) = delete;
  ~TestScan();
};

// Opens the shipped database and loads the path macros, particular files, signatures and patterns
// into the lists. False when the database cannot be opened.
bool OpenTestDatabase(TestScan& test);
