#include "certs/prepared_key.h"

namespace vellumark {

Status PreparedKey::LoadRsaKey(const AsymmetricKey& key, CryptoProvider& provider) {
  RsaKey rsa;
  VM_TRY(key.GetRsaKey(rsa, false));
  if (!rsa.HasPrivateKey()) return error::kRsaNoPrivateKey;

  const std::lock_guard lock(mutex_);
  // A certificate makes a new one whenever its key changes. Should a key still change in place,
  // its modulus tells, and the key is prepared again.
  const RsaKey* held = prepared_ ? prepared_->GetRsaKey() : nullptr;
  if (!held || held->n != rsa.n || held->e != rsa.e) {
    // Made whole before it is kept, so that running out of memory leaves no half of a key.
    auto fresh = std::make_unique<CryptoProvider>();
    VM_TRY(fresh->SetRsaKey(rsa));
    prepared_ = std::move(fresh);
  }
  provider.Assign(*prepared_);
  return Status::Ok();
}

}  // namespace vellumark
