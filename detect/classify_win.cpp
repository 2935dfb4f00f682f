#include "detect/classify_win.h"

#include <windows.h>

#include "detect/file_trust_win.h"

namespace {

bool IsExistingFile(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool FileSignature(const std::wstring& path, std::wstring& signer) { return verify_file_signature(path, signer); }

}  // namespace

const FileFacts& WindowsFileFacts() {
  static const FileFacts facts{IsExistingFile, FileSignature};
  return facts;
}

ClassifyContext MakeClassifyContext(const ScanContext& scan) {
  ClassifyContext classify;
  classify.db = scan.db;
  classify.lists = scan.lists;
  classify.objects = scan.objects;
  classify.system = scan.system;
  classify.external_system = scan.external_system;
  classify.log = scan.log;
  classify.facts = &WindowsFileFacts();
  classify.tally = scan.tally;
  return classify;
}
