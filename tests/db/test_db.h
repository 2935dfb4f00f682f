#pragma once
// The test database of tests/db/testdb, built by the database tool and embedded in the test.
#include <cstdint>

#include "db/signature_db.h"

extern const unsigned char kTestSignatureDb[];
extern const unsigned kTestSignatureDb_size;

inline bool OpenTestDb(SignatureDb& db) {
  return open_signature_db_image(db, kTestSignatureDb, kTestSignatureDb_size, signature_db_key());
}
