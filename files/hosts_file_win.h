#pragma once
// The HOSTS file: the check of the Tcpip "DataBasePath" value and of the file it leads to, and the
// reset of the file. The registry entry of a wrong value is recorded by the registry side
// (RecordHostsDatabasePath), which alone may change the registry.
#include <cstdint>
#include <string>

#include "detect/scan_context_win.h"

inline constexpr const wchar_t* kTcpipParametersKey = L"SYSTEM\\CurrentControlSet\\services\\Tcpip\\Parameters";
inline constexpr const wchar_t* kHostsPathValue = L"DataBasePath";

// What the check found about the value.
struct HostsCheck {
  std::wstring value_text;        // the value's data as stored; empty when missing or not a string
  std::uint32_t value_type = 0;   // REG_SZ or REG_EXPAND_SZ as found; REG_EXPAND_SZ when it was not a string
  std::wstring registry_folder;   // value_text normalised as a path, without trailing backslash
  std::wstring expected_folder;   // the system folder + "\drivers\etc"
  bool path_corrupted = false;    // registry_folder is not expected_folder (letter case ignored)
};

// The system folder + "\drivers\etc\hosts": the file Windows reads when the value is right.
std::wstring ExpectedHostsFile(const ScanContext& scan);

// Reads "DataBasePath" (64-bit view), compares it with the expected folder, then reads the HOSTS
// file in the folder it names, or the expected file when that cannot be read. Sets the store's
// hosts_path (the file read, or the expected file when neither could be read) and hosts_text (see
// HostsShownText; empty when nothing could be read). Changes nothing. With the system folder unknown
// nothing is read or judged (no finding).
HostsCheck CheckHosts(ScanContext& scan);

// The HOSTS tab's text from the last check.
std::wstring HostsFileText(const ScanContext& scan);

// Rewrites the expected HOSTS file to its comment lines and "127.0.0.1\tlocalhost" (lines ended by
// CR LF on disk). First the file is copied byte for byte into the quarantine folder as
// "hosts_backup.txt" ("hosts_backup(1).txt", ... when taken; the store's hosts_backup_path gets
// it), then the new text goes to a temporary file in the same folder that replaces the old one, so
// a failure leaves either file whole (with the system folder unknown nothing is written); the store's hosts_path then names the file written. Returns "127.0.0.1\tlocalhost", or an empty text when nothing
// was written: no good copy (an existing file that cannot be read, a quarantine folder that cannot
// be written), or the write or the replace failed.
std::wstring ResetHostsFile(ScanContext& scan);
