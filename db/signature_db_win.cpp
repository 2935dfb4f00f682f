/*
 * Finds the database image in the program's resources and opens it in place with the built-in key;
 * an empty resource leaves a null image.
 */
#include <windows.h>

#include "db/signature_db.h"
#include "platform/program_resource_win.h"

bool open_signature_db(SignatureDb& db) {
  std::span<const std::uint8_t> resource = ProgramResource(L"BINARY", kSignatureDbResourceId);
  db.image = resource.empty() ? nullptr : resource.data();
  db.image_size = static_cast<std::uint32_t>(resource.size());
  if (resource.empty()) return false;
  return open_signature_db_image(db, resource.data(), db.image_size, signature_db_key());
}
