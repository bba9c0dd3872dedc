#pragma once

#include <string_view>

#include "core/inline_string.h"

/// The functions of RFC 7748. All strings have 32 bytes for X25519 and 56 for X448.
namespace vellumark::EdwardsMath {

/// kCurveOperandLength for a wrong length. kZeroSharedSecret when `u` has small order, so that the
/// result is zero whatever the scalar.
Status X25519(std::string_view scalar, std::string_view u, ByteString& out);
Status X448(std::string_view scalar, std::string_view u, ByteString& out);

/// kEcInvalidKey for a wrong length.
Status X25519PublicFromPrivate(std::string_view private_key, ByteString& public_key);
Status X448PublicFromPrivate(std::string_view private_key, ByteString& public_key);

/// The first 32 or 56 bytes, made a multiple of the cofactor with a fixed top bit.
ByteString Clamp25519(std::string_view bytes);
ByteString Clamp448(std::string_view bytes);

/// The u coordinate that goes with an encoded Edwards point. kEcInvalidKey when it is no point.
Status Ed25519PointToU(std::string_view point, ByteString& u);
Status Ed448PointToU(std::string_view point, ByteString& u);

}  // namespace vellumark::EdwardsMath
