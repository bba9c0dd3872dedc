/*
 * Makes a server's handshake choices as functions over id lists, without any stored state.
 * Versions go through one table that links id, enable bits and name. Groups and signature schemes
 * are first narrowed to what both the server and its key can use, and the results of CommonGroups
 * and UsableSignatureSchemes suit ChooseKeyShare and ChooseSignatureScheme, which pick the first
 * match in the peer's order. SetDowngradeSentinel then marks the random once the version is known.
 */
#include "tls/handshake/server_negotiation.h"

#include <algorithm>
#include <cstring>

#include "certs/certificate.h"

namespace vellumark::ServerNegotiation {
namespace {

struct VersionRow {
  int version;
  int bits;
  std::string_view name;
};

constexpr VersionRow kVersions[] = {
    {kSsl30, 0x0030, "SSL3.0"}, {kTls10, 0x00C0, "TLS1.0"}, {kTls11, 0x0300, "TLS1.1"},
    {kTls12, 0x0C00, "TLS1.2"}, {kTls13, 0x3000, "TLS1.3"},
};

const VersionRow* FindVersion(int version) {
  const auto* row = std::ranges::find(kVersions, version, &VersionRow::version);
  return row == std::end(kVersions) ? nullptr : row;
}

std::string_view OfferedVersionName(int version) {
  const VersionRow* row = FindVersion(version);
  return row ? row->name : "Unknown SSL/TLS version";
}

bool Contains(std::span<const int> list, int value) {
  return std::ranges::find(list, value) != list.end();
}

// RFC 8446 section 4.2.3: each curve signs under exactly one scheme in TLS 1.3.
constexpr struct {
  CurveId curve;
  int scheme;
} kCurveSchemes[] = {
    {CurveId::kSecp256r1, 0x0403}, {CurveId::kSecp384r1, 0x0503}, {CurveId::kSecp521r1, 0x0603},
    {CurveId::kEd25519, 0x0807},   {CurveId::kEd448, 0x0808},
};

constexpr int kRsaPssSchemes[] = {0x0804, 0x0805, 0x0806};

}  // namespace

bool IsVersionEnabled(int enabled_protocols, int version) {
  const VersionRow* row = FindVersion(version);
  // Comparing with the whole pair means that one bit is not enough: 0x0400 alone does not enable
  // TLS 1.2, 0x0C00 does. A version outside the table is never enabled.
  return row && (enabled_protocols & row->bits) == row->bits;
}

int NegotiateServerVersion(std::span<const int> candidates, int enabled_protocols,
                           bool allow_tls13) {
  // With candidates 0x0304 and 0x0303, both enabled, and `allow_tls13` false, the first is skipped
  // and 0x0303 is returned. Ids that the table does not know drop out in the same way.
  for (const int version : candidates) {
    if (version == kTls13 && !allow_tls13) continue;
    if (IsVersionEnabled(enabled_protocols, version)) return version;
  }
  return 0;
}

ShortString DescribeVersions(std::span<const int> candidates) {
  ShortString text;
  for (const int version : candidates) {
    if (!text.empty()) text.AppendChar(',');
    text.Append(OfferedVersionName(version));
  }
  return text;
}

std::vector<int> CommonGroups(std::span<const int> client_groups, std::span<const int> own_groups) {
  std::vector<int> common;
  // Walking the client's list keeps its order; a group that the client repeats is repeated in the
  // result.
  for (const int group : client_groups) {
    if (Contains(own_groups, group)) common.push_back(group);
  }
  return common;
}

std::vector<int> UsableSignatureSchemes(const Certificate& certificate,
                                        std::span<const int> configured) {
  std::vector<int> admitted;
  const AsymmetricKey* key = certificate.GetKey();
  if (key &&
      (key->kind == AsymmetricKey::Kind::kEc || key->kind == AsymmetricKey::Kind::kEdwards)) {
    // The curve id sits in a different member for each kind of key, so the kind must be tested
    // before either is read.
    const CurveId curve =
        key->kind == AsymmetricKey::Kind::kEc ? key->ec_key.curve_id : key->ed_key.curve_id;
    // A curve without a row admits nothing, so the result is empty and a later
    // ChooseSignatureScheme returns -1.
    for (const auto& row : kCurveSchemes) {
      if (row.curve == curve) admitted.push_back(row.scheme);
    }
  } else {
    admitted.assign(std::begin(kRsaPssSchemes), std::end(kRsaPssSchemes));
  }
  std::vector<int> usable;
  for (const int scheme : configured) {
    if (Contains(admitted, scheme)) usable.push_back(scheme);
  }
  return usable;
}

int ChooseSignatureScheme(std::span<const int> peer_schemes, std::span<const int> own) {
  // The peer's list drives the outer loop: peer 0x0804, 0x0403 against own 0x0403, 0x0804 gives
  // 0x0804.
  for (const int scheme : peer_schemes) {
    if (Contains(own, scheme)) return scheme;
  }
  return -1;
}

int ChooseKeyShare(std::span<const KeyShare> shares, std::span<const int> common_groups) {
  // The order of the shares decides, and that of `common_groups` has no effect. The caller gets an
  // index so that it can reach both group and key.
  for (size_t index = 0; index < shares.size(); ++index) {
    if (!shares[index].key.empty() && Contains(common_groups, shares[index].group)) {
      return static_cast<int>(index);
    }
  }
  return -1;
}

void SetDowngradeSentinel(StringBase& server_random, int version) {
  // "DOWNGRD" and 01 below TLS 1.3 for TLS 1.2, 00 for every earlier version.
  constexpr std::string_view kSentinel = "DOWNGRD";
  // A random under 8 bytes has no room for the mark, and TLS 1.3 itself needs none. The call must
  // come before the random is written into a ServerHello.
  if (server_random.size() < 8 || version >= kTls13) return;
  char* tail = server_random.end() - 8;
  // Copies the 7 letters without a terminator; in a 32-byte random they fill bytes 24 to 30, and
  // byte 31 takes the version mark.
  std::memcpy(tail, kSentinel.data(), kSentinel.size());
  tail[7] = version == kTls12 ? '\x01' : '\x00';
}

}  // namespace vellumark::ServerNegotiation
