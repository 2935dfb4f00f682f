#pragma once
// What the hook tests share: the test database of hookdb/ and a file system that knows one file.
#include <gtest/gtest.h>

#include <string>

#include "db/signature_db.h"
#include "kernel/hook_entries.h"

extern const unsigned char kHookDb[];
extern const unsigned kHookDb_size;

// The one existing file: a module path with blanks, which split_command_line keeps whole only
// because it exists.
inline constexpr const wchar_t* kExistingModule = L"C:\\Program Files\\Acme Tools\\acme guard.sys";

inline bool HookTestIsFile(const std::wstring& path) { return path == kExistingModule; }
inline bool HookTestExpand(const std::wstring&, std::wstring&) { return false; }
inline bool HookTestLong(const std::wstring&, std::wstring&) { return false; }
inline bool HookTestExists(const std::wstring& path) { return path == kExistingModule; }
inline const FileSystemCalls kHookTestFiles = {HookTestIsFile, HookTestExpand, HookTestLong, HookTestExists};

inline std::wstring NtdllNameStub(std::uint32_t index) { return L"NtdllName" + std::to_wstring(index); }

class HookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(open_signature_db_image(db_, kHookDb, kHookDb_size, signature_db_key()));
    lookups_.db = &db_;
    lookups_.files = &kHookTestFiles;
    lookups_.ntdll_service_name = NtdllNameStub;
  }
  void TearDown() override { close_signature_db(db_); }

  SignatureDb db_;
  HookLookups lookups_;
};
