#pragma once

#include "certs/certificate.h"
#include "core/config_request.h"
#include "core/configurable_object.h"
#include "net/connection_settings.h"
#include "tls/tls_names.h"

namespace vellumark {

/// Answers the settings of the table of TLS settings that `settings` holds, plus the read-only
/// texts of the last handshake; false when `request` names none of them.
struct NegotiatedParameters {
  ByteString version;
  ByteString cipher;
  ByteString cipher_suite;
  ByteString key_exchange;
  int key_bits = 0;
  int key_exchange_bits = 0;
};

/// Carries out `request` if it is a TLS setting; `handled` says whether it was.
Status ConfigTlsSetting(ConfigurableObject& target, TlsSettings& settings,
                        const NegotiatedParameters& negotiated, std::string_view remote_host,
                        const ConfigRequest& request, bool& handled);

}  // namespace vellumark
