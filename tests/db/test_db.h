#pragma once
// The test database of tests/db/testdb, built by the database tool and embedded in the test.
#include <cstdint>

#include "db/signature_db.h"

extern const unsigned char kTestSignatureDb[];
extern const unsigned kTestSignatureDb_size;

inline bool OpenTestDb(SignatureDb& db) {
  return open_signature_db_image(db, kTestSignatureDb, kTestSignatureDb_size, signature_db_key());
}

#include "platform/system_info.h"

// Path macros of an example installation on drive C:, user "u".
inline PathMacros ExampleMacros() {
  return {{L"@@WIN@@", L"C:\\Windows"},
          {L"@@SYS32@@", L"C:\\Windows\\System32"},
          {L"@@SYSWOW64@@", L"C:\\Windows\\SysWOW64"},
          {L"@@APPDATA@@", L"C:\\Users\\u\\AppData\\Roaming"},
          {L"@@LOCALAPPDATA@@", L"C:\\Users\\u\\AppData\\Local"},
          {L"@@SYSDRV@@", L"C:"},
          {L"@@PROGRAMFILES@@", L"C:\\Program Files"},
          {L"@@PROGRAMFILESX86@@", L"C:\\Program Files (x86)"}};
}
