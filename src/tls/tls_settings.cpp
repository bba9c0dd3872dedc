/*
 * Carries out one configuration request, a read when `query` is set and a write otherwise, on the
 * TLS settings and handshake results that the caller passes in. ConfigTlsSetting offers the
 * request to the helpers in turn: members stored directly, protocol settings, validated lists,
 * then negotiated values. A helper declines with an empty optional or false, and the first that
 * accepts ends the search. A name that none accepts leaves `handled` false with an Ok status. No
 * state is kept here between calls.
 */
#include "tls/tls_settings.h"

#include "core/errors.h"

namespace vellumark {

namespace {

// A mask of two bits, and the test below wants both: a value with only 0x1000 or only 0x2000 does
// not select TLS 1.3.
constexpr int kTls13Bits = 0x3000;
// Bit 1 of `provider_selector`. Bit 0 belongs to UseInternalSecurityAPI, so the two settings share
// one integer.
constexpr int kSelectorTls13 = 2;

/// A setting whose value goes through a validator.
Status ConfigValidated(ConfigurableObject& target, const ConfigRequest& request, ByteString& stored,
                       int (*validate)(std::string_view, ByteString&)) {
  // A query is answered before the validator runs, so reading a setting cannot alter `stored`.
  if (request.query) return target.ReturnConfigText(stored);
  // The validator writes `stored` itself. Any non-zero result becomes a plain kFailed, without the
  // validator's own number or a text.
  if (validate(request.value, stored) != 0) return error::kFailed;
  return Status::Ok();
}

// This wrapper and the next one fix the flag of ValidateGroupList, so that both fit the function
// pointer that ConfigValidated takes.
int ValidateTls12Groups(std::string_view text, ByteString& stored) {
  return ValidateGroupList(text, false, stored);
}

int ValidateTls13Groups(std::string_view text, ByteString& stored) {
  return ValidateGroupList(text, true, stored);
}

/// The settings kept as they come in the members of `settings`, the two bounds once checked.
std::optional<Status> ConfigStored(ConfigurableObject& target, TlsSettings& settings,
                                   const ConfigRequest& request) {
  // An engaged result ends the search even when it holds a failure, so a refused bound is reported
  // and not taken for an unknown name. Some names share a member: what is written as CACerts is
  // read back as SSLCACerts.
  if (auto applied = target.ApplySetting(
          request, {
                       {"SSLUseExtendedMasterSecret", &settings.use_extended_master_secret},
                       {"MaxEarlyDataSize", CostBound{&settings.max_early_data_size}},
                       {"SSLMaxRenegotiations", CostBound{&settings.max_renegotiations}},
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
    return applied;
  }
  // LogSSLPackets has a call of its own because it alone passes the pair "1" and "0". An empty
  // result here tells ConfigTlsSetting to go on to the next helper.
  return target.ApplySetting(request, {{"LogSSLPackets", &settings.log_packets}}, {"1", "0"});
}

/// The versions, the provider, renegotiation and the suites; false for another setting.
bool ConfigProtocol(ConfigurableObject& target, TlsSettings& settings, const ConfigRequest& request,
                    Status& result) {
  // The write branches below leave `result` alone, so it must hold Ok before them.
  result = Status::Ok();
  if (request.NameIs("SSLEnableRenegotiation")) {
    if (request.query) {
      // A value that was never set reads as true, but is not stored, so the member still shows
      // that nobody chose.
      result = target.ReturnConfigBool(settings.enable_renegotiation.value_or(true));
    } else {
      settings.enable_renegotiation = request.ValueIsTrue();
    }
  } else if (request.NameIs("SSLEnabledProtocols")) {
    if (request.query) {
      result = target.ReturnConfigInt(settings.enabled_protocols);
    } else {
      settings.enabled_protocols = request.GetIntValue();
      // For example 0x3C00 & 0x3000 gives 0x3000 and sets the bit, while 0x1C00 gives 0x1000 and
      // clears it. Only bit 1 changes: a selector of 1 becomes 3, and the UseInternalSecurityAPI
      // choice survives.
      if ((settings.enabled_protocols & kTls13Bits) == kTls13Bits) {
        settings.provider_selector |= kSelectorTls13;
      } else {
        settings.provider_selector &= ~kSelectorTls13;
      }
    }
  } else if (request.NameIs("UseInternalSecurityAPI")) {
    if (request.query) {
      // Only bit 0 is reported: a selector of 2 reads as false, 3 as true.
      result = target.ReturnConfigBool(settings.provider_selector & 1);
    } else {
      // The whole selector: the TLS 1.3 bit waits for the next SSLEnabledProtocols.
      settings.provider_selector = request.ValueIsTrue() ? 1 : 0;
    }
  } else if (request.NameIs("SSLEnabledCipherSuites") || request.NameIs("SSLAlgorithmList")) {
    if (request.query) {
      result = target.ReturnConfigText(settings.enabled_cipher_suites);
    } else {
      settings.enabled_cipher_suites.Assign(request.value);
    }
  } else {
    return false;
  }
  return true;
}

/// The signature and group lists, each through its validator; false for another setting.
bool ConfigLists(ConfigurableObject& target, TlsSettings& settings, const ConfigRequest& request,
                 Status& result) {
  if (request.NameIs("TLS12SignatureAlgorithms")) {
    if (request.query) {
      result = target.ReturnConfigText(settings.tls12_signature_algorithms);
      return true;
    }
    ByteString why;
    // ConfigValidated does not fit here, as this validator returns a Status and a reason. SetError
    // passes both on, so the user learns why the list was refused.
    const Status status =
        ValidateTls12SignatureAlgorithms(request.value, settings.tls12_signature_algorithms, why);
    result = status.ok() ? status : target.SetError(status, why);
  } else if (request.NameIs("TLS13SignatureAlgorithms")) {
    result = ConfigValidated(target, request, settings.tls13_signature_algorithms,
                             ValidateTls13SignatureAlgorithms);
  } else if (request.NameIs("TLS12SupportedGroups")) {
    result = ConfigValidated(target, request, settings.tls12_supported_groups, ValidateTls12Groups);
  } else if (request.NameIs("TLS13SupportedGroups")) {
    result = ConfigValidated(target, request, settings.tls13_supported_groups, ValidateTls13Groups);
  } else if (request.NameIs("TLS13KeyShareGroups")) {
    result = ConfigValidated(target, request, settings.tls13_key_share_groups, ValidateTls13Groups);
  } else {
    return false;
  }
  return true;
}

/// The read-only texts of the last handshake; false for another setting.
bool QueryNegotiated(ConfigurableObject& target, const NegotiatedParameters& negotiated,
                     std::string_view remote_host, const ConfigRequest& request, Status& result) {
  // Writes are declined, not refused with an error: setting SSLNegotiatedVersion falls through to
  // the end of ConfigTlsSetting and comes back as not handled.
  if (!request.query) return false;
  if (request.NameIs("RemoteHostName")) {
    result = target.ReturnConfigText(remote_host);
  } else if (request.NameIs("SSLNegotiatedVersion")) {
    result = target.ReturnConfigText(negotiated.version);
  } else if (request.NameIs("SSLNegotiatedCipher") || request.NameIs("SSLNegotiatedCipherEncAlg")) {
    result = target.ReturnConfigText(negotiated.cipher);
  } else if (request.NameIs("SSLNegotiatedCipherSuite")) {
    result = target.ReturnConfigText(negotiated.cipher_suite);
  } else if (request.NameIs("SSLNegotiatedKeyExchange")) {
    result = target.ReturnConfigText(negotiated.key_exchange);
  } else if (request.NameIs("SSLNegotiatedKeySize")) {
    result = target.ReturnConfigInt(negotiated.key_bits);
  } else if (request.NameIs("SSLNegotiatedKeyExchangeSize")) {
    result = target.ReturnConfigInt(negotiated.key_exchange_bits);
  } else {
    return false;
  }
  return true;
}

}  // namespace

Status ConfigTlsSetting(ConfigurableObject& target, TlsSettings& settings,
                        const NegotiatedParameters& negotiated, std::string_view remote_host,
                        const ConfigRequest& request, bool& handled) {
  // Set first, so that each early return below reports the request as taken; only the last lines
  // withdraw it.
  handled = true;
  if (const auto stored = ConfigStored(target, settings, request)) return *stored;
  Status result;
  // The || stops at the first helper that returns true, so a later one cannot overwrite the
  // `result` of the one that took the request.
  if (ConfigProtocol(target, settings, request, result) ||
      ConfigLists(target, settings, request, result) ||
      QueryNegotiated(target, negotiated, remote_host, request, result)) {
    return result;
  }
  // No revocation check is made on TLS connections.
  for (const std::string_view name : {"CheckCRL", "SSLCheckCRL", "CheckOCSP", "SSLCheckOCSP"}) {
    if (!request.NameIs(name)) continue;
    // These names read as false, and every write fails, even one that would turn the check off.
    if (request.query) return target.ReturnConfigBool(false);
    // Picks the text by the ending: "SSLCheckCRL" gives the CheckCRL message and "SSLCheckOCSP"
    // the CheckOCSP one, without the prefix the caller used.
    const bool crl = name.ends_with("CRL");
    return target.SetError(error::kInvalidParameter,
                           crl ? "The CheckCRL configuration setting is not supported on this "
                                 "operating system."
                               : "The CheckOCSP configuration setting is not supported on this "
                                 "operating system.");
  }
  // Ok here means only that nothing went wrong. The caller has to look at `handled` to tell an
  // unknown name from a setting that was applied.
  handled = false;
  return Status::Ok();
}

}  // namespace vellumark
