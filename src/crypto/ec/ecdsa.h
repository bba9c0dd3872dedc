#pragma once

#include <string_view>

#include "crypto/ec/ec_arithmetic.h"
#include "crypto/random/random_source.h"

/// ECDSA (FIPS 186-4 section 6) on big-endian numbers. The curve must be valid.
namespace vellumark::Ecdsa {

/// The bytes of the group order, and so of a private key, r and s.
size_t ScalarSize(const CurveParams& curve);
/// Whether 0 < value < n.
bool IsScalar(const CurveParams& curve, std::string_view value);
/// Draws a private key or a nonce, uniformly from 1 to n - 1.
Status RandomScalar(const CurveParams& curve, RandomSource& random, ByteString& out);

/// Gives r || s. kEcInvalidKey when `d` is a multiple of n.
Status Sign(const CurveParams& curve, std::string_view d, std::string_view hash,
            RandomSource& random, ByteString& signature);
/// Also false for a public key that is not on the curve.
bool Verify(const CurveParams& curve, const EcPoint& public_key, std::string_view hash,
            std::string_view r, std::string_view s);

}  // namespace vellumark::Ecdsa
