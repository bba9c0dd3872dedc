#pragma once

#include <string_view>

#include "core/status.h"

namespace vellumark {

/// How a RecipientInfo or SignerInfo names its certificate. The numbers are hexadecimal; the issuer
/// is text, for the host, and its DER Name, which the certificate's is compared with.
struct CertificateId {
  std::string_view issuer;
  std::string_view serial_number;
  std::string_view subject_key_identifier;
  std::string_view issuer_der;
};

/// What a host is told about one certificate of a chain.
struct ChainCertificateInfo {
  std::string_view pem;
  std::string_view subject;
  std::string_view issuer;
  std::string_view validation_time;
};

/// What handlers and the validator see of the engine that they work for. Each call becomes an event
/// of its component.
class EngineCallbacks {
 public:
  virtual Status OnError(Status code, std::string_view text) = 0;
  virtual Status OnLog(int level, std::string_view message, std::string_view type) = 0;
  virtual Status OnSSLStatus(std::string_view message) = 0;
  virtual Status OnSSLServerAuthentication(std::string_view certificate, std::string_view subject,
                                           std::string_view issuer, std::string_view status,
                                           bool& accept) = 0;
  /// Lets the host supply the decryption certificate of this recipient.
  virtual Status OnRecipientLookup(const CertificateId& recipient, std::string_view algorithm) = 0;
  /// The host may change both values.
  virtual Status OnChainCertificate(const ChainCertificateInfo& certificate, int& result,
                                    int& details) = 0;

 protected:
  ~EngineCallbacks() = default;
};

}  // namespace vellumark
