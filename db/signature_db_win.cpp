#include <windows.h>

#include "db/signature_db.h"

bool open_signature_db(SignatureDb& db) {
  const std::uint8_t* image = nullptr;
  DWORD size = 0;
  HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(kSignatureDbResourceId), L"BINARY");
  if (resource != nullptr) {
    size = SizeofResource(nullptr, resource);
    if (size != 0) {
      HGLOBAL loaded = LoadResource(nullptr, resource);
      if (loaded != nullptr) image = static_cast<const std::uint8_t*>(LockResource(loaded));
    }
  }
  db.image = image;
  db.image_size = size;
  if (image == nullptr || size == 0) return false;
  return open_signature_db_image(db, image, size, signature_db_key());
}
