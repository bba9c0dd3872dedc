#include "certs/prepared_key.h"

namespace vellumark {

Status PreparedKey::LoadRsaKey(const AsymmetricKey& key, CryptoProvider& provider) {
  RsaKey rsa;
  VM_TRY(key.GetRsaKey(rsa, false));
  if (!rsa.HasPrivateKey()) return error::kRsaNoPrivateKey;

  const std::lock_guard lock(mutex_);
  // A certificate makes a new one whenever its key changes. Should a key still change in place,
  // its modulus tells, and the key is prepared again.
  const RsaKey* held = prepared_.GetRsaKey();
  if (!held || held->n != rsa.n || held->e != rsa.e) {
    if (const Status set = prepared_.SetRsaKey(rsa); !set.ok()) {
      prepared_.ReleaseAlgorithm();
      return set;
    }
  }
  provider.Assign(prepared_);
  return Status::Ok();
}

}  // namespace vellumark
