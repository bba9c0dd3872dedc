#include "tls/tls_settings.h"

#include "core/errors.h"

namespace vellumark {

namespace {

constexpr int kTls13Bits = 0x3000;
constexpr int kSelectorTls13 = 2;

/// A setting whose value goes through a validator.
Status ConfigValidated(ConfigurableObject& target, const ConfigRequest& request, ByteString& stored,
                       int (*validate)(std::string_view, ByteString&)) {
  if (request.query) return target.ReturnConfigText(stored);
  if (validate(request.value, stored) != 0) return error::kFailed;
  return Status::Ok();
}

int ValidateTls12Groups(std::string_view text, ByteString& stored) {
  return ValidateGroupList(text, false, stored);
}

int ValidateTls13Groups(std::string_view text, ByteString& stored) {
  return ValidateGroupList(text, true, stored);
}

}  // namespace

Status ConfigTlsSetting(ConfigurableObject& target, TlsSettings& settings,
                        const NegotiatedParameters& negotiated, std::string_view remote_host,
                        const ConfigRequest& request, bool& handled) {
  handled = true;
  if (target.ApplySetting(
          request, {
                       {"SSLUseExtendedMasterSecret", &settings.use_extended_master_secret},
                       {"MaxEarlyDataSize", &settings.max_early_data_size},
                       {"SSLKeyLogFile", &settings.key_log_file},
                       {"SSLSecurityFlags", &settings.security_flags},
                       {"CACerts", &settings.ca_certs},
                       {"SSLCACerts", &settings.ca_certs},
                       {"CACertFilePaths", &settings.ca_cert_file_paths},
                       {"SSLCACertFilePaths", &settings.ca_cert_file_paths},
                       {"SSLExcludedCACerts", &settings.excluded_ca_certs},
                       {"SSLServerCACerts", &settings.server_ca_certs},
                       {"SSLIncludeCertChain", &settings.include_cert_chain},
                       {"UsePlatformCertVerification", &settings.use_platform_cert_verification},
                       {"IgnoreUnsupportedTLSVersions", &settings.ignore_unsupported_tls_versions},
                       {"GracefullyShutDownSSL", &settings.gracefully_shut_down},
                   })) {
    return Status::Ok();
  }
  if (request.NameIs("SSLEnableRenegotiation")) {
    if (request.query) return target.ReturnConfigBool(settings.enable_renegotiation.value_or(true));
    settings.enable_renegotiation = request.ValueIsTrue();
    return Status::Ok();
  }
  if (target.ApplySetting(request, {{"LogSSLPackets", &settings.log_packets}}, {"1", "0"})) {
    return Status::Ok();
  }
  if (request.NameIs("SSLEnabledProtocols")) {
    if (request.query) return target.ReturnConfigInt(settings.enabled_protocols);
    settings.enabled_protocols = request.GetIntValue();
    if ((settings.enabled_protocols & kTls13Bits) == kTls13Bits) {
      settings.provider_selector |= kSelectorTls13;
    } else {
      settings.provider_selector &= ~kSelectorTls13;
    }
    return Status::Ok();
  }
  if (request.NameIs("UseInternalSecurityAPI")) {
    if (request.query) return target.ReturnConfigBool(settings.provider_selector & 1);
    // The whole selector: the TLS 1.3 bit waits for the next SSLEnabledProtocols.
    settings.provider_selector = request.ValueIsTrue() ? 1 : 0;
    return Status::Ok();
  }
  if (request.NameIs("SSLEnabledCipherSuites") || request.NameIs("SSLAlgorithmList")) {
    if (request.query) return target.ReturnConfigText(settings.enabled_cipher_suites);
    settings.enabled_cipher_suites.Assign(request.value);
    return Status::Ok();
  }
  if (request.NameIs("TLS12SignatureAlgorithms")) {
    if (request.query) return target.ReturnConfigText(settings.tls12_signature_algorithms);
    ByteString why;
    const Status status =
        ValidateTls12SignatureAlgorithms(request.value, settings.tls12_signature_algorithms, why);
    return status.ok() ? status : target.SetError(status, why);
  }
  if (request.NameIs("TLS13SignatureAlgorithms")) {
    return ConfigValidated(target, request, settings.tls13_signature_algorithms,
                           ValidateTls13SignatureAlgorithms);
  }
  if (request.NameIs("TLS12SupportedGroups")) {
    return ConfigValidated(target, request, settings.tls12_supported_groups, ValidateTls12Groups);
  }
  if (request.NameIs("TLS13SupportedGroups")) {
    return ConfigValidated(target, request, settings.tls13_supported_groups, ValidateTls13Groups);
  }
  if (request.NameIs("TLS13KeyShareGroups")) {
    return ConfigValidated(target, request, settings.tls13_key_share_groups, ValidateTls13Groups);
  }
  // No revocation check is made on TLS connections.
  for (const std::string_view name : {"CheckCRL", "SSLCheckCRL", "CheckOCSP", "SSLCheckOCSP"}) {
    if (!request.NameIs(name)) continue;
    if (request.query) return target.ReturnConfigBool(false);
    const bool crl = name.ends_with("CRL");
    return target.SetError(error::kInvalidParameter,
                           crl ? "The CheckCRL configuration setting is not supported on this "
                                 "operating system."
                               : "The CheckOCSP configuration setting is not supported on this "
                                 "operating system.");
  }
  if (request.query) {
    if (request.NameIs("RemoteHostName")) return target.ReturnConfigText(remote_host);
    if (request.NameIs("SSLNegotiatedVersion")) return target.ReturnConfigText(negotiated.version);
    if (request.NameIs("SSLNegotiatedCipher") || request.NameIs("SSLNegotiatedCipherEncAlg")) {
      return target.ReturnConfigText(negotiated.cipher);
    }
    if (request.NameIs("SSLNegotiatedCipherSuite")) {
      return target.ReturnConfigText(negotiated.cipher_suite);
    }
    if (request.NameIs("SSLNegotiatedKeyExchange")) {
      return target.ReturnConfigText(negotiated.key_exchange);
    }
    if (request.NameIs("SSLNegotiatedKeySize")) return target.ReturnConfigInt(negotiated.key_bits);
    if (request.NameIs("SSLNegotiatedKeyExchangeSize")) {
      return target.ReturnConfigInt(negotiated.key_exchange_bits);
    }
  }
  handled = false;
  return Status::Ok();
}

}  // namespace vellumark
