#pragma once

#include <string_view>

#include "x509/certificate.h"

namespace vellumark {

/// The keys and certificates of a PKCS#12 file (RFC 7292), with one certificate selected.
struct Pkcs12Reader {
  /// Checks the MAC of `pfx_data`, if it has one of a known kind, and reads it with `password`.
  /// kWrongPassword also stands for an altered file. Some failures set `error_text`.
  Status Parse();

  /// Selects as X509Codec::FindCertificate does and returns its result; no match selects the first.
  /// An empty selector or "*" takes the first certificate whose private key the file holds, if
  /// one does.
  int SelectCertificate(std::string_view selector);
  /// Selects the certificate with these bytes; -1, and no change, when there is none.
  int SelectByEncoded(std::string_view der);
  /// The private key of the selected certificate, found by localKeyID or else by its public part;
  /// without one, the certificate's public key. A file of keys alone gives the selected key. Null
  /// when there is nothing.
  const AsymmetricKey* GetSelectedKey() const;
  /// The private key of the certificate at `index`, by localKeyID or else by its public part;
  /// null when the file holds none.
  const AsymmetricKey* FindPrivateKey(size_t index) const;

  ByteString pfx_data;
  /// UTF-8.
  ByteString password;
  ByteString error_text;
  /// Set with kUnknownAlgorithm when a key bag holds a key that cannot be read as a private key,
  /// such as "RSASSA-PSS".
  ByteString refused_key_type;

  int version = 3;
  int selected_index = 0;
  /// In the order of their bags.
  ObjectArray<PrivateKeyInfo> keys;
  ObjectArray<X509Certificate> certificates;
  /// The localKeyID of each key and each certificate; empty where a bag has none.
  StringArray key_key_ids;
  StringArray certificate_key_ids;
};

namespace X509Codec {

/// Gives the data and the password to `reader` and parses; kDerIncomplete for no data.
Status ReadPfx(std::string_view data, std::string_view password, Pkcs12Reader& reader);

}  // namespace X509Codec
}  // namespace vellumark
