#pragma once

#include "asn1/object.h"

namespace vellumark {

struct CAsnRSASSAPSSParams;
struct CAsnPBES2Params;
struct CAsnPKCS12PbeParams;

/// RFC 5280 section 4.1.1.2.
struct CAsnAlgorithmIdentifier : CAsnObject<CAsnAlgorithmIdentifier> {
  /// What `parameters` holds for an ASN.1 NULL.
  static constexpr std::string_view kNullParameters = "NULL";

  ByteString algorithm;
  /// The whole element, kNullParameters, or nothing.
  ByteString parameters;
  /// The parameters of these algorithms are also parsed. Only `pss` is built in their place.
  Boxed<CAsnRSASSAPSSParams> pss;
  Boxed<CAsnPBES2Params> pbes2;
  Boxed<CAsnPKCS12PbeParams> pkcs12_pbe;

  bool IsEmpty() const { return algorithm.empty(); }
  void Define(AsnFields& f);
};

/// RFC 4055 section 3.1. An empty field stands for its default: SHA-1, MGF1 with SHA-1, and 1.
struct CAsnRSASSAPSSParams : CAsnObject<CAsnRSASSAPSSParams> {
  static constexpr int kDefaultSaltLength = 20;

  CAsnAlgorithmIdentifier hash_algorithm;
  CAsnAlgorithmIdentifier mask_gen_algorithm;
  int salt_length = kDefaultSaltLength;
  ShortString trailer_field;

  void Define(AsnFields& f);
};

/// RFC 8018 appendix A.2.
struct CAsnPBKDF2Params : CAsnObject<CAsnPBKDF2Params> {
  ByteString salt;
  CAsnAlgorithmIdentifier salt_source;
  int iteration_count = 0;
  /// -1 when absent.
  int key_length = -1;
  CAsnAlgorithmIdentifier prf;

  void Define(AsnFields& f);
};

/// RFC 8018 appendix A.4.
struct CAsnPBES2Params : CAsnObject<CAsnPBES2Params> {
  CAsnAlgorithmIdentifier key_derivation_func;
  /// The parameters of `key_derivation_func`.
  CAsnPBKDF2Params pbkdf2;
  CAsnAlgorithmIdentifier encryption_scheme;

  void Define(AsnFields& f);
};

/// RFC 7292 appendix C.
struct CAsnPKCS12PbeParams : CAsnObject<CAsnPKCS12PbeParams> {
  ByteString salt;
  int iterations = 0;

  void Define(AsnFields& f);
};

}  // namespace vellumark
