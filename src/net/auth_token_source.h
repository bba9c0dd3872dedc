#pragma once

#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

/// What a socket needs of the generator of NTLM and Negotiate tokens that it owns. The generator
/// itself lives in a layer above the sockets, which installs it in the socket.
class AuthTokenSource {
 public:
  virtual ~AuthTokenSource() = default;

  /// With an empty `input` the opening token of an exchange, else the answer to the server's
  /// token. Raw bytes both ways. A failure leaves its reason in error_text().
  virtual Status GetToken(ByteString& token, std::string_view protocol, std::string_view server,
                          std::string_view input) = 0;
  virtual void set_server_side(bool on) = 0;
  virtual std::string_view error_text() const = 0;
  /// The UseNTLMV2 setting: 0 selects the NTLMv1 responses.
  virtual int use_ntlmv2() const = 0;
  virtual void set_use_ntlmv2(int value) = 0;
};

}  // namespace vellumark
