#pragma once

#include <cstddef>
#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

/// The two numbers of a DSA or ECDSA signature, unsigned and big-endian.
struct SignatureParts {
  std::string_view r;
  std::string_view s;
};

/// The two forms of a DSA or ECDSA signature: raw, r || s at equal lengths, and the DER
/// SEQUENCE { r INTEGER, s INTEGER } of RFC 3279. Outputs are replaced, and may hold the input.
namespace EcdsaSignatureCodec {

/// Takes nothing but DER, with no bytes after it, so that a signature has one encoding. `parts`
/// points into `der`, past any sign byte.
bool ParseDerSignature(std::string_view der, SignatureParts& parts);
ByteString EncodeDerSignature(SignatureParts parts);
bool LooksLikeDer(std::string_view signature);

/// kDerEncode for fewer than two bytes. The last of an odd number of bytes is ignored.
Status RawToDer(std::string_view raw, ByteString& der);
/// Pads r and s to `size` bytes; kDerMalformed when one is longer. What is not DER is copied.
Status DerToRaw(std::string_view signature, size_t size, ByteString& raw);

}  // namespace EcdsaSignatureCodec
}  // namespace vellumark
