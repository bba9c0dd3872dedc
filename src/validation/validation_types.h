#pragma once

#include "core/inline_string.h"

/// The settings and results of chain validation. The numbers are part of the C interface.
namespace vellumark {

enum RevocationChecks : int {
  rcAllCRL = 0,
  rcAllOCSP = 1,
  rcAllCRLAndOCSP = 2,
  rcAnyCRL = 3,
  rcAnyOCSP = 4,
  rcAnyCRLOrOCSP = 5,
  rcAnyOCSPOrCRL = 6,
};

enum ValidationPolicies : int {
  vpNone = 0,
  vpFull = 1,
  vpFullNoTrust = 2,
  vpFullNoRevocation = 3,
  vpBestEffort = 4,
};

enum TrustSources : int {
  tsManual = 0,
  tsLocal = 1,
  tsTrustedLists = 2,
  tsLocalAndTrustedLists = 3,
};

enum ChainValidationResults : int {
  cvrUnknown = 0,
  cvrValid = 1,
  cvrValidButUntrusted = 2,
  cvrInvalid = 3,
  cvrCantBeEstablished = 4,
};

namespace chain_detail {
inline constexpr int kRevoked = 0x01;
inline constexpr int kNotWithinValidity = 0x02;
inline constexpr int kUnknownCa = 0x04;
inline constexpr int kPolicyViolated = 0x08;
inline constexpr int kRevocationCheckFailure = 0x10;
inline constexpr int kBlocked = 0x20;
inline constexpr int kGeneralFailure = 0x40;
/// Only steers the result; hosts never see it.
inline constexpr int kRevocationUnavailable = 0x100;
}  // namespace chain_detail

/// The verdict on a certificate or a chain. A host's handler may store any numbers in it.
struct ChainVerdict {
  /// One of ChainValidationResults.
  int result = cvrUnknown;
  /// The chain_detail bits.
  int details = 0;

  friend bool operator==(ChainVerdict, ChainVerdict) = default;
};

/// A host's numbers are stored without a range check, hence the plain integers.
struct ValidationSettings {
  /// 1 logs the start and the end of a validation, 2 every step.
  int log_level = 1;
  int revocation_check = rcAnyOCSPOrCRL;
  int validation_policy = vpBestEffort;
  int trust_sources = tsLocalAndTrustedLists;
  /// URLs, file paths and "%EUTL%", joined by ";".
  ByteString trusted_lists;
  /// PEM: the certificates that may sign the lists that trusted_lists names by URL.
  ByteString trusted_list_signing_certs;
  bool implicitly_trust_self_signed = false;
  /// A trusted certificate is still checked as a CA and for revocation, and so are its issuers.
  bool full_chain_validation = true;
  /// Off, the CA bundle files are never read and their certificates anchor nothing, whatever the
  /// trust sources say.
  bool system_roots_allowed = true;
  /// Use and fill the caches that the whole process shares.
  bool cache_revocation_info = true;
  /// Check revocation, and so download, also for a chain that reaches no trust anchor. Off, such a
  /// chain is judged without revocation data: nothing fetched could make it trusted.
  bool check_untrusted_revocation = false;
  /// Look among the CRLs and OCSP responses that were added before downloading any.
  bool prefer_embedded_revocation_info = true;
  /// Seconds by which a stored OCSP response may be older than the validation moment.
  int grace_period = 0;
  /// Relaxes checks that go beyond RFC 5280 and RFC 6960 down to what those require, never below:
  /// basic constraints are asked only of version 3 CA certificates (RFC 5280 section 6.1.4 (k)),
  /// a delegated OCSP responder's issuer is recognised by its key alone, whatever the encoding
  /// of the names, and a blocked certificate goes through every check for the record while it
  /// stays invalid. Engines keep it off.
  bool relaxed_checks = false;
  /// For the CertID of OCSP requests; empty means SHA-1.
  ByteString ocsp_hash_algorithm;
};

}  // namespace vellumark
