#pragma once

#include <optional>
#include <string_view>

#include "asn1/der/oids.h"
#include "core/inline_string.h"

namespace vellumark {

class DerBuffer;
class DerFields;

/// RSASSA-PSS-params (RFC 4055). Algorithms are dotted OIDs.
struct PssParams {
  ShortString hash_algorithm = oid::kSha1;
  ShortString mask_gen_algorithm = oid::kMgf1;
  /// Empty unless the encoding names it, which means SHA-1.
  ShortString mask_gen_hash;
  int salt_length = 20;
  int trailer_field = 1;
};

/// AlgorithmIdentifier (RFC 5280 section 4.1.1.2).
struct AlgorithmIdentifier {
  /// Whether it names an RSA key or one of its signature and encryption schemes.
  bool IsRsa() const;

  ByteString oid = {};
  /// The complete element, 05 00 for NULL; empty when absent.
  ByteString parameters = {};
  /// What `parameters` says, for an RSASSA-PSS identifier that was read. Never written.
  std::optional<PssParams> pss_params = {};
};

/// PBES2-params with PBKDF2-params (RFC 8018 appendices A.2 and A.4). What to accept is the
/// reader's to judge.
struct Pbes2Params {
  /// Only for PBKDF2 are the other fields read.
  ByteString kdf_oid = {};
  std::string_view salt = {};
  int iterations = 0;
  /// Empty for the default, HMAC-SHA1.
  ByteString prf_oid = {};
  ByteString cipher_oid = {};
  std::string_view iv = {};
};

/// Reads and writes X.509 and PKCS structures as plain records. Readers give kDerMalformed or
/// kDerIncomplete for bad input and may leave their record partly filled; writers append.
namespace X509Codec {

Status ParseAlgorithmIdentifier(std::string_view der, AlgorithmIdentifier& out);
/// The same for the next field.
Status ReadAlgorithmIdentifier(DerFields& fields, AlgorithmIdentifier& out);
/// Fields that the encoding leaves out keep their values.
Status ParsePssParams(std::string_view der, PssParams& out);

/// The parameters of a PBES2 AlgorithmIdentifier, the next field. The views point into its bytes.
Status ReadPbes2Params(DerFields& fields, Pbes2Params& out);
/// The AlgorithmIdentifier of PBES2 with PBKDF2. A PRF is written with NULL parameters.
Status EncodePbes2Algorithm(const Pbes2Params& params, DerBuffer& out);

/// With `write_parameters`, the stored parameters follow the OID, or NULL when there are none.
Status EncodeAlgorithmIdentifier(const AlgorithmIdentifier& algorithm, DerBuffer& out,
                                 bool write_parameters);
/// Writes stored parameters, and NULL for missing ones only with RSA: RFC 5758 and RFC 8410 forbid
/// it for DSA, ECDSA and EdDSA.
Status EncodeSignatureAlgorithm(const AlgorithmIdentifier& algorithm, DerBuffer& out);

}  // namespace X509Codec
}  // namespace vellumark
