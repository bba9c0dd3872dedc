#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "auth/ntlm_message.h"
#include "core/inline_string.h"
#include "net/auth_token_source.h"

namespace vellumark {

/// One attribute-value pair of a Challenge's target information (MS-NLMP section 2.2.2.1).
struct NtlmAvPair {
  uint16_t id = 0;
  ByteString value;
};

/// The client side of NTLM (MS-NLMP) for HTTP servers and proxies: the Negotiate message that opens
/// an exchange and the Authenticate message that answers the server's Challenge. The same messages
/// go out under the "NTLM" and the "Negotiate" schemes, bare, without SPNEGO; the scheme only
/// reaches the log. No session key and no MIC are sent.
class AuthTokenGenerator final : public AuthTokenSource {
 public:
  static constexpr uint16_t kAvEol = 0;
  static constexpr uint16_t kAvChannelBindings = 10;
  /// 100-nanosecond units from 1601-01-01 to 1970-01-01.
  static constexpr uint64_t kUnixEpochFiletime = 116444736000000000ULL;

  /// "DOMAIN\user" splits at the first backslash; a user without one has no domain.
  void SetCredentials(std::string_view protocol, std::string_view user, std::string_view password);

  /// With an empty input the Negotiate message, else the Authenticate message that answers the
  /// Challenge `input`. kFailed (-1) for a Challenge that is refused. Writes log().
  Status GetToken(ByteString& token, std::string_view protocol, std::string_view server,
                  std::string_view input) override;
  Status BuildNegotiateMessage(ByteString& out);
  Status BuildAuthenticateMessage(ByteString& out, std::string_view challenge);

  void set_server_side(bool on) override { server_side_ = on; }
  std::string_view error_text() const override { return error_text_; }
  int use_ntlmv2() const override { return use_ntlmv2_; }
  void set_use_ntlmv2(int value) override { use_ntlmv2_ = value; }
  uint32_t flags() const { return flags_; }
  const ShortString& user() const { return user_; }
  const ShortString& domain() const { return domain_; }
  void set_workstation(std::string_view workstation) { workstation_.Assign(workstation); }
  /// The TLS server certificate, DER or PEM, for channel binding; empty leaves it off.
  void set_server_certificate(std::string_view certificate) {
    server_certificate_.Assign(certificate);
  }
  /// What GetToken did, for the owner's log. Shows the password by its length only.
  const ByteString& log() const { return log_; }

  // The responses of MS-NLMP section 3.3, for the exchange and for whoever checks them.

  // Each gives the provider's code, and no text, when FIPS mode refuses MD4, MD5 or DES.

  /// NTOWFv1: MD4 of the UTF-16LE password.
  static Status ComputeNtHash(std::string_view password, ByteString& out);
  /// LMOWFv1: the upper-cased first 14 bytes, as two DES keys over "KGS!@#$%".
  static Status ComputeLmHash(std::string_view password, ByteString& out);
  /// Spreads 7 key bytes over 8 and sets odd parity.
  static std::array<uint8_t, 8> ExpandDesKey(const uint8_t* seven);
  /// DESL: three DES encryptions of `data8` under the hash and five zero bytes.
  static Status DesResponse(std::string_view hash16, std::string_view data8, ByteString& out);
  /// NTOWFv2: HMAC-MD5 under the NT hash of the upper-cased user and the domain, both UTF-16LE.
  static Status ComputeV2Key(std::string_view nt_hash, std::string_view user,
                             std::string_view domain, ByteString& out);
  /// HMAC-MD5 under the key over the server challenge and the client data, then the client data.
  static Status ComputeV2Response(std::string_view key, std::string_view client_data,
                                  std::string_view server_challenge, ByteString& out);
  /// The NTLMv2 client data, with `timestamp` in 100-nanosecond units since 1601.
  static ByteString BuildV2Blob(const std::vector<NtlmAvPair>& pairs,
                                std::string_view client_challenge, uint64_t timestamp);
  /// The MD5 of the RFC 5929 tls-server-end-point bindings of the server certificate; empty
  /// without a certificate.
  Status ComputeChannelBindingHash(ByteString& out) const;

  /// A readable description of a token: NTLM messages field by field, SPNEGO tokens with their
  /// mechanisms and the outline of the Kerberos message inside. Never reads past the token; a
  /// malformed part ends the description with the reader's code.
  static Status DumpToken(std::string_view token, ByteString& log);

 private:
  Status SetError(Status code, std::string_view text);
  Status ReadChallenge(NtlmMessageBuffer& message, ByteString& server_challenge,
                       std::vector<NtlmAvPair>& pairs);
  Status ComputeResponses(std::string_view server_challenge, std::vector<NtlmAvPair>& pairs,
                          ByteString& lm_response, ByteString& nt_response);

  bool server_side_ = false;
  uint32_t flags_ = 0;
  ShortString user_;
  ShortString domain_;
  ShortString password_;
  ShortString workstation_;
  ShortString server_;
  ByteString error_text_;
  ShortString protocol_{"NTLM"};
  ByteString server_certificate_;
  int use_ntlmv2_ = 1;
  ByteString log_;
};

}  // namespace vellumark
