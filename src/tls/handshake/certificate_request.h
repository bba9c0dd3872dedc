#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "core/inline_string.h"

namespace vellumark {

class Certificate;

/// The CertificateRequest of both forms: the server's request (RFC 5246 section 7.4.4, RFC 8446
/// section 4.3.2) and what a client takes from one. A server asks little: fixed types, in TLS 1.2
/// the fixed pairs SHA-256 with RSA and SHA-1 with DSA, and no authorities.
namespace CertificateRequest {

/// The whole message of a TLS 1.0 to 1.2 server for `version`.
ByteString Write12(int version);
/// The whole message of a TLS 1.3 server: the context and one signature_algorithms extension.
ByteString Write13(std::string_view context, std::span<const int> schemes);

/// The SignatureAndHashAlgorithm pairs of a TLS 1.2 request, which the client's CertificateVerify
/// must use one of (RFC 5246 section 7.4.8); before TLS 1.2 there are none. The types and the
/// authorities are read whole and not looked at; kNotEnoughData for a length that does not fit.
Status Read12(std::string_view body, int version, std::vector<int>& pairs);

/// What a TLS 1.3 client takes from a request.
struct Request13 {
  ByteString context;
  /// From signature_algorithms (13) alone, which governs CertificateVerify (RFC 8446 section
  /// 4.2.3); signature_algorithms_cert (50) speaks only of certificates. -1 when the request holds
  /// no signature_algorithms.
  int scheme = -1;
  /// 0, or the fatal alert that ends the handshake: handshake_failure (40) when the own
  /// certificate admits none of the configured schemes, missing_extension (109) when the server
  /// lists none of them.
  int alert = 0;
  /// Extensions other than 13 and 50, in the order received, to be logged and skipped.
  std::vector<int> unknown_extensions;
};

/// `usable` is what the own certificate can sign with (GetUsableSignatureSchemes). A body that
/// does not parse gives the codec's error.
Status Read13(std::string_view body, std::span<const int> usable, Request13& request);

/// The TLS 1.3 schemes of the comma-separated `configured_names` that the certificate's key can
/// make, in the configured order. kFailed for a name that is not a scheme.
Status GetUsableSignatureSchemes(const Certificate& certificate, std::string_view configured_names,
                                 std::vector<int>& out);

}  // namespace CertificateRequest
}  // namespace vellumark
