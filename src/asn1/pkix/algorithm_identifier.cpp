/*
 * Lays out algorithm identifiers and the parameter structures they carry, with one Define serving
 * both reading and building. The OID comes first, because it decides which structure the
 * parameters are parsed into. Has goes by the next tag when reading and by its second argument
 * when building, so one line covers an optional field both ways.
 */
#include "asn1/pkix/algorithm_identifier.h"

#include "asn1/der/oids.h"

namespace vellumark {

using namespace der_tag;

namespace {

/// The six schemes of RFC 7292 appendix C.
bool IsPkcs12Pbe(std::string_view oid) {
  // Exactly one digit may follow the arc, so an OID ending in 12.1.3 matches while one ending in
  // 12.1.10 is too long.
  constexpr std::string_view kArc = "1.2.840.113549.1.12.1.";
  return oid.size() == kArc.size() + 1 && oid.starts_with(kArc) && oid.back() >= '1' &&
         oid.back() <= '6';
}

}  // namespace

void CAsnAlgorithmIdentifier::Define(AsnFields& f) {
  // Drops the parameters of an earlier read, which an input without any would otherwise leave in
  // place.
  if (f.reading()) Reset();
  f.Oid(algorithm);
  if (!f.reading() && pss && algorithm == oid::kRsaPss) return f.Object(pss);
  if (f.Has(kNull, parameters == kNullParameters)) {
    if (f.reading()) parameters = kNullParameters;
    return f.Null();
  }
  if (!f.reading()) return f.Any(parameters);
  if (!f.Has(kAnyTag, false)) return;
  // Keeps the raw element and also parses it when the algorithm is known; others are skipped but
  // still captured.
  f.Capture(parameters, [&] {
    if (algorithm == oid::kRsaPss) return f.Object(pss);
    if (algorithm == oid::kPbes2) return f.Object(pbes2);
    if (IsPkcs12Pbe(algorithm)) return f.Object(pkcs12_pbe);
    f.Skip();
  });
}

void CAsnRSASSAPSSParams::Define(AsnFields& f) {
  const auto fields = [&] {
    f.OptionalExplicit(0, hash_algorithm);
    f.OptionalExplicit(1, mask_gen_algorithm);
    if (f.Has(Context(2), salt_length != kDefaultSaltLength)) {
      f.Element(Context(2), [&] { f.Integer(salt_length); });
    }
    if (f.Has(Context(3), !trailer_field.empty())) {
      f.Element(Context(3), [&] { f.LongInteger(trailer_field); });
    }
  };
  f.AnyOrder(fields, [&] { f.Skip(); });
}

void CAsnPBKDF2Params::Define(AsnFields& f) {
  if (!f.OptionalOctets(salt) && !f.Optional(salt_source)) {
    f.Fail(error::kDerMalformed,
           f.reading() ? "CAsnPBKDF2Params: parse failed" : "CAsnPBKDF2Params: build failed");
  }
  f.Integer(iteration_count);
  if (f.Has(kInteger, key_length >= 0)) f.Integer(key_length);
  // Set before the optional read, so that an absent prf means HMAC-SHA1; building omits that
  // default again.
  if (f.reading()) prf.algorithm = oid::kHmacSha1;
  if (f.Has(kSequence, !prf.IsEmpty() && prf.algorithm != oid::kHmacSha1)) f.Object(prf);
}

void CAsnPBES2Params::Define(AsnFields& f) {
  // Not read as an identifier and then again as PBKDF2: PBES2 nested in itself would take
  // exponential time.
  f.Element(kSequence, [&] {
    f.Oid(key_derivation_func.algorithm);
    if (f.Has(kAnyTag, true)) f.Capture(key_derivation_func.parameters, [&] { f.Object(pbkdf2); });
  });
  f.Object(encryption_scheme);
}

void CAsnPKCS12PbeParams::Define(AsnFields& f) {
  f.Octets(salt);
  f.Integer(iterations);
}

}  // namespace vellumark
