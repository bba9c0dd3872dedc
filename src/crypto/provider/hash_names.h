#pragma once

#include <string_view>

#include "core/inline_string.h"
#include "crypto/provider/algorithm_id.h"

/// Digests by name, as the signing code speaks of them.
namespace vellumark::HashNames {

/// Ignores case. Unlike CryptoProvider::GetDigestAlgorithmId it knows "keccak256" and its like, and
/// not the spelling "SHA-3-256". kUnknown for any other name.
CryptoAlgorithmId GetHashAlgorithmId(std::string_view name);

/// "SHA256", "SHA3_256" and their like; "" for an id that is no digest.
std::string_view GetHashAlgorithmName(CryptoAlgorithmId id);

/// As CryptoProvider::HashDataByName, but every failure is kUnsupportedHashAlgorithm.
Status HashData(std::string_view algorithm, std::string_view data, ByteString& digest);

}  // namespace vellumark::HashNames
