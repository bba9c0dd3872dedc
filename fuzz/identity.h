/*
 * Loads the identity on the first call and shares that one certificate afterwards; a failed load
 * aborts.
 */
#pragma once

#include "certs/certificate.h"
#include "fuzzer.h"

namespace vellumark {

inline const Certificate& Identity() {
  static const Certificate identity = [] {
    Certificate loaded;
    Require(loaded.Load(IdentityFile(), "", "*", cstPEMKeyFile).ok(), "the identity file loads");
    return loaded;
  }();
  return identity;
}

}  // namespace vellumark
