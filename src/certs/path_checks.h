#pragma once

#include <span>
#include <vector>

#include "x509/certificate.h"

namespace vellumark {

/// What the path checks found for one certificate: chain_detail bits and a log line for each.
struct PathFinding {
  int details = 0;
  StringArray messages;
};

/// The checks of RFC 5280 section 6.1 that need the certificates above one: name constraints
/// (6.1.3 b, c and 6.1.4 g), the path length (6.1.4 l, m) and critical extensions that nothing
/// here processes (4.2, 6.1.4 o), beside extensions that are repeated or do not parse, which
/// are refused anywhere in the chain. `chain` begins with the end entity; `anchor` is the
/// position of the trust anchor, whose constraints are not applied: RFC 5280 takes from it only
/// its name and key. Certificates above the anchor are only checked for malformed extensions.
std::vector<PathFinding> CheckCertificationPath(std::span<const X509Certificate* const> chain,
                                                size_t anchor);

/// Whether an end entity's key may sign documents, time-stamps or OCSP responses: a keyUsage, if
/// there is one, allows digitalSignature or nonRepudiation (RFC 5280 section 4.2.1.3).
bool KeyUsageAllowsSigning(const X509Certificate& certificate);

}  // namespace vellumark
