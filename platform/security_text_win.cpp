/*
 * Converts a security descriptor to SDDL text and back with the Windows conversion calls, copying
 * each result into a standard container so that callers have no system memory to free.
 */
#include "platform/security_text_win.h"

#include <sddl.h>

std::wstring OwnerAndDaclText(PSECURITY_DESCRIPTOR descriptor) {
  if (descriptor == nullptr) return {};
  wchar_t* text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                                            &text, nullptr)) {
    return {};
  }
  std::wstring result = text;
  LocalFree(text);
  return result;
}

std::vector<std::uint8_t> DescriptorFromText(const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (sddl.empty() ||
      !ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return {};
  }
  const auto* first = static_cast<const std::uint8_t*>(descriptor);
  // The converted descriptor is one self-relative block, so copying its reported length takes the
  // owner and access list along with the header.
  std::vector<std::uint8_t> bytes(first, first + GetSecurityDescriptorLength(descriptor));
  LocalFree(descriptor);
  return bytes;
}
