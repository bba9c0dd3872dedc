// Keys whose values come one by one, each of which may be damaged or another key's.

#include "crypto/errors.h"
#include "keys/der_keys.h"

namespace vellumark::CertKeyUtil {

Status CheckKeyValues(AsymmetricKey& key) {
  switch (key.kind) {
    case AsymmetricKey::Kind::kRsa: {
      RsaKey& rsa = key.rsa_key;
      const Status recovered = rsa.RecoverPrimes();
      if (recovered == error::kRsaInconsistentKey) return error::kKeyHalvesDiffer;
      VM_TRY(recovered);
      return rsa.IsConsistent() ? Status::Ok() : error::kKeyHalvesDiffer;
    }
    case AsymmetricKey::Kind::kEc:
      return key.ec_key.Validate(/*full=*/true) ? Status::Ok() : error::kKeyHalvesDiffer;
    case AsymmetricKey::Kind::kEdwards:
      return key.ed_key.Validate(/*full=*/true) ? Status::Ok() : error::kKeyHalvesDiffer;
    default:
      return Status::Ok();
  }
}

}  // namespace vellumark::CertKeyUtil
