#pragma once

#include <cstdint>

#include "tls/cipher_suite.h"

namespace vellumark {

/// The protection of one record direction: its suite with the keys, and the 64-bit sequence number
/// that counts the records it has protected or unprotected, failed ones included.
struct RecordState {
  uint64_t sequence = 0;
  bool active = false;
  CipherSuite suite;

  /// A fresh descriptor for `suite_id`; an unknown id changes nothing.
  void SetCipherSuite(int suite_id) {
    if (CipherSuite::FindById(suite_id)) suite = CipherSuite(suite_id);
  }
  void Reset() {
    sequence = 0;
    active = false;
    suite.Reset();
  }
};

}  // namespace vellumark
