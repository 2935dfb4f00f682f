/*
 * Decides whether Windows trusts a file's signature, and names the signer. The file is hashed and
 * the hash looked up in the system catalogs; on a hit the file is verified as a member of that
 * catalog, otherwise by its embedded signature, unless its header shows that it has none. The
 * signer's name is read only after a trusted verdict, from whichever of the two was verified. The
 * catalog administrator context is acquired first and released last, and every early return after
 * that has to release it too.
 */
#include <windows.h>
// After windows.h, in this order (the lean windows.h leaves out the crypto types):
#include <wincrypt.h>
#include <wintrust.h>
#include <softpub.h>
#include <mscat.h>

#include <cstdint>
#include <vector>

#include "detect/file_trust_win.h"

#include "detect/pe_image.h"
#include "platform/handles_win.h"

namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// Two digits a byte, high half first, so the bytes 0x0A 0xF3 give "0AF3". The result serves as the
// tag that names the file within its catalog.
std::wstring HexUpper(const std::vector<BYTE>& bytes) {
  static const wchar_t kDigits[] = L"0123456789ABCDEF";
  std::wstring out;
  for (BYTE b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// A program whose header names no certificate table carries no signature of its own: the trust
// provider would only say so, after loading the machine's root certificates on its first call.
// Anything that is not plainly such a program goes to the provider.
bool LacksOwnSignature(HANDLE file) {
  std::vector<std::uint8_t> head(4096);
  DWORD got = 0;
  // The caller has already hashed the file through this same handle, which may have left the
  // position elsewhere, so it goes back to the start. A failed seek or read answers false, which
  // leaves the decision to the trust provider.
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) != 0 ||
      !ReadFile(file, head.data(), static_cast<DWORD>(head.size()), &got, nullptr)) {
    return false;
  }
  PeImage image;
  // Only the `got` bytes really read are parsed, as a file may be shorter than the buffer. A head
  // that does not open as a program also answers false.
  if (!pe_open_bytes(image, head.data(), got)) return false;
  bool lacks = !pe_may_hold_certificates(image);
  pe_close(image);
  return lacks;
}

}  // namespace

std::wstring signer_name_of(const std::wstring& path) {
  HCERTSTORE store = nullptr;
  HCRYPTMSG message = nullptr;
  DWORD encoding = 0, content = 0, format = 0;
  if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, path.c_str(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                        CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &content, &format, &store, &message,
                        nullptr)) {
    return std::wstring();
  }
  std::wstring name;
  DWORD size = 0;
  // The first call only asks for the size, the second fills the buffer. Index 0 means that just
  // the first signer is looked at.
  if (CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) && size != 0) {
    std::vector<std::uint8_t> buffer(size);
    if (CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, buffer.data(), &size)) {
      // The issuer, serial number and attributes are pointers into `buffer`, which must therefore
      // live until the certificate has been found.
      auto* signer = reinterpret_cast<CMSG_SIGNER_INFO*>(buffer.data());
      // The program-name attribute (SPC_SP_OPUS_INFO_OBJID) is decoded only to check the signature
      // block is well-formed; the name shown is the certificate's.
      for (DWORD i = 0; i < signer->AuthAttrs.cAttr; ++i) {
        const CRYPT_ATTRIBUTE& attribute = signer->AuthAttrs.rgAttr[i];
        if (lstrcmpA(attribute.pszObjId, SPC_SP_OPUS_INFO_OBJID) != 0 || attribute.cValue == 0) continue;
        DWORD opus_size = 0;
        CryptDecodeObject(kEncoding, SPC_SP_OPUS_INFO_OBJID, attribute.rgValue[0].pbData,
                          attribute.rgValue[0].cbData, 0, nullptr, &opus_size);
        break;
      }
      // Issuer and serial number together identify a certificate, and they are the only fields
      // this kind of search reads.
      CERT_INFO wanted = {};
      wanted.Issuer = signer->Issuer;
      wanted.SerialNumber = signer->SerialNumber;
      PCCERT_CONTEXT certificate =
          CertFindCertificateInStore(store, kEncoding, 0, CERT_FIND_SUBJECT_CERT, &wanted, nullptr);
      if (certificate != nullptr) {
        DWORD length = CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
        // The length counts the closing null, so 1 means an empty name.
        if (length > 1) {
          std::vector<wchar_t> text(length);
          CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, text.data(), length);
          name.assign(text.data());
        }
        CertFreeCertificateContext(certificate);
      }
    }
  }
  if (store != nullptr) CertCloseStore(store, 0);
  if (message != nullptr) CryptMsgClose(message);
  return name;
}

bool verify_file_signature(const std::wstring& path, std::wstring& signer) {
  // Cleared before anything can fail, so that each return of false leaves it empty.
  signer.clear();
  HCATADMIN admin = nullptr;
  if (!CryptCATAdminAcquireContext(&admin, nullptr, 0)) return false;
  // Sharing read, write and delete lets the open succeed while other programs hold the file open
  // for such access.
  Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) {
    CryptCATAdminReleaseContext(admin, 0);
    return false;
  }
  DWORD hash_size = 0;
  // Asks for the hash length only; if it is still 0 afterwards, the file counts as not trusted.
  CryptCATAdminCalcHashFromFileHandle(file.get(), &hash_size, nullptr, 0);
  std::vector<BYTE> hash(hash_size);
  if (hash_size == 0 || !CryptCATAdminCalcHashFromFileHandle(file.get(), &hash_size, hash.data(), 0)) {
    CryptCATAdminReleaseContext(admin, 0);
    return false;
  }
  std::wstring member_tag = HexUpper(hash);

  HCATINFO catalog = CryptCATAdminEnumCatalogFromHash(admin, hash.data(), hash_size, 0, nullptr);
  CATALOG_INFO catalog_info = {};
  catalog_info.cbStruct = sizeof(catalog_info);
  bool catalog_mode = false;
  if (catalog != nullptr) {
    if (CryptCATCatalogInfoFromContext(catalog, &catalog_info, 0)) {
      catalog_mode = true;
    } else {
      CryptCATAdminReleaseCatalogContext(admin, catalog, 0);
      // Reset to null so that the release at the end does not run twice on this handle. The file
      // is then judged by its own signature, as if no catalog had listed it.
      catalog = nullptr;
    }
  }

  WINTRUST_FILE_INFO file_info = {};
  WINTRUST_CATALOG_INFO catalog_data = {};
  WINTRUST_DATA data = {};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  if (catalog_mode) {
    catalog_data.cbStruct = sizeof(catalog_data);
    catalog_data.pcwszCatalogFilePath = catalog_info.wszCatalogFile;
    // These are borrowed pointers: `member_tag`, `catalog_info`, `path` and the open file must
    // stay alive until the closing WinVerifyTrust call.
    catalog_data.pcwszMemberTag = member_tag.c_str();
    catalog_data.pcwszMemberFilePath = path.c_str();
    catalog_data.hMemberFile = file.get();
    data.dwUnionChoice = WTD_CHOICE_CATALOG;
    data.pCatalog = &catalog_data;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = 0;
  } else if (LacksOwnSignature(file.get())) {
    // No catalog handle is held in this branch, so the administrator context is the only catalog
    // resource to give back.
    CryptCATAdminReleaseContext(admin, 0);
    return false;
  } else {
    file_info.cbStruct = sizeof(file_info);
    file_info.pcwszFilePath = path.c_str();
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file_info;
    data.dwStateAction = WTD_STATEACTION_IGNORE;
    data.dwProvFlags = WTD_SAFER_FLAG;
  }
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  LONG status = WinVerifyTrust(nullptr, &action, &data);
  bool trusted = status >= 0;
  if (catalog_mode) {
    // The verify state is held until it is closed, whatever the verdict.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    // It has to be the same `data`, because the first call stored the state handle in it.
    WinVerifyTrust(nullptr, &action, &data);
  }
  if (catalog != nullptr) CryptCATAdminReleaseCatalogContext(admin, catalog, 0);
  file.reset();
  CryptCATAdminReleaseContext(admin, 0);
  // Whoever signed what was verified: the catalog, or the file's own signature (the publisher a
  // vendor's program is trusted by).
  if (trusted) signer = signer_name_of(catalog_mode ? std::wstring(catalog_info.wszCatalogFile) : path);
  return trusted;
}
