/*
 * Wires a scan context to members of one TestScan and replaces the display by callbacks that write
 * into its ShownRows. The constructor leaves the database closed and the lists unfilled; a test
 * that needs them calls OpenTestDatabase next.
 */
#include "tests/support/scan_context_win.h"

#include "db/signature_lookups.h"
#include "platform/system_info_win.h"

namespace {

// `target` comes back as an untyped pointer and must be the ShownRows set in the constructor.
void RecordRegistryEntry(void* target, const ScanObjects&, RegistryListChoice which) {
  static_cast<ShownRows*>(target)->registry_lists.push_back(which);
}

void RecordStatus(void* target, const std::wstring& text) { static_cast<ShownRows*>(target)->statuses.push_back(text); }

}  // namespace

TestScan::TestScan() {
  system = BuildSystemInfo();
  owner = EnablePrivilege(L"SeTakeOwnershipPrivilege");
  scan.db = &db;
  scan.lists = &lists;
  scan.objects = &objects;
  scan.system = &system;
  scan.log = &log;
  // The test program links the resources: its own module holds the string tables.
  scan.text = TextLookup{GetModuleHandleW(nullptr), &language_choice};
  scan.owner = &owner;
  scan.sink.target = &shown;
  scan.sink.show_registry_entry = &RecordRegistryEntry;
  scan.sink.set_status = &RecordStatus;
}

TestScan::~TestScan() { close_signature_db(db); }

bool OpenTestDatabase(TestScan& test) {
  // Only the opening decides the result; the steps below report nothing.
  if (!open_signature_db(test.db)) return false;
  BuildPathMacros(test.system, test.lists.macros);
  load_particular_files(test.db, test.lists);
  load_signatures(test.db, test.lists);
  load_patterns(test.db, test.lists);
  return true;
}
