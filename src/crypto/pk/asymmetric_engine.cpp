#include "crypto/pk/asymmetric_engine.h"

#include "crypto/errors.h"
#include "crypto/random/random_source.h"

namespace vellumark {

Status AsymmetricEngine::CheckKeySize(int bits) const {
  const int smallest = kind_ == KeyKind::kRsa ? 384 : 512;
  const int step = kind_ == KeyKind::kRsa ? 8 : 64;
  return bits >= smallest && bits <= 4096 && bits % step == 0 ? Status::Ok() : error::kBadKeySize;
}

RandomSource& AsymmetricEngine::random_source() { return RandomSource::Shared(); }

Status AsymmetricEngine::RandomBytes(MutableByteSpan out) { return random_source().Fill(out); }

}  // namespace vellumark
