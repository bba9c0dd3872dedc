#pragma once

#include <string_view>

#include "x509/signed_data.h"

namespace vellumark {

/// The certificates of a P7B file, one of which is selected.
struct Pkcs7CertBag {
  /// Puts each certificate before its issuer, leaf first. Unrelated ones keep their order.
  void OrderChain();
  /// Selects as X509Codec::FindCertificate does and returns its result; no match selects the first.
  int Select(std::string_view selector);
  /// Selects the certificate with these bytes; -1, and no change, when there is none.
  int SelectByEncoded(std::string_view certificate);

  int index = 0;
  /// The file as it was read.
  ByteString der;
  SignedDataRecord signed_data;
};

namespace X509Codec {

/// Reads DER or base64; kDerMalformed unless it is signed data with at least one certificate.
Status ReadP7b(std::string_view data, Pkcs7CertBag& out);
/// Writes signed data that holds only certificates.
Status WriteP7B(const ObjectArray<X509Certificate>& certificates, ByteString& out);

}  // namespace X509Codec
}  // namespace vellumark
