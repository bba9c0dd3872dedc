/*
 * Fills buffers with random bytes, straight from the system or from a Hash_DRBG that the first
 * call to need it creates under the lock.
 */
#include "crypto/random/random_source.h"

#include <algorithm>

#include "crypto/random/hash_drbg.h"
#include "platform/entropy.h"

namespace vellumark {

RandomSource::RandomSource() = default;
RandomSource::RandomSource(const RandomSource&) {}
RandomSource::~RandomSource() = default;

RandomSource& RandomSource::Shared() {
  static RandomSource source;
  return source;
}

Status RandomSource::Fill(MutableByteSpan out) {
  if (out.empty()) return Status::Ok();
  if (RandomMode == kRandomModePlatform)
    return platform::GetEntropy(out) ? Status::Ok() : error::kFailed;

  const std::lock_guard lock(mutex_);
  if (!drbg_) {
    auto drbg = std::make_unique<HashDrbg>();
    // Kept only once it is seeded, so that after a failure the next call tries again.
    VM_TRY(drbg->Instantiate());
    drbg_ = std::move(drbg);
  }
  // 100000 bytes take two requests, of 65536 and 34464.
  while (!out.empty()) {
    const size_t size = std::min(out.size(), HashDrbg::kMaxRequest);
    VM_TRY(drbg_->Generate(out.first(size)));
    out = out.subspan(size);
  }
  return Status::Ok();
}

Status RandomSource::FillNonZero(MutableByteSpan out) {
  VM_TRY(Fill(out));
  // Drawing just the zeros again leaves each value from 1 to 255 equally likely.
  for (uint8_t& byte : out) {
    while (byte == 0) VM_TRY(Fill({&byte, 1}));
  }
  return Status::Ok();
}

Status RandomSource::Generate(size_t count, StringBase& out) {
  out.Resize(count);
  const Status status = Fill(out.mutable_bytes());
  if (!status.ok()) out.Clear();
  return status;
}

}  // namespace vellumark
