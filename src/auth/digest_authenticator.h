#pragma once

#include <cstdint>
#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

/// One HTTP Digest authentication (RFC 2617): the values of the last challenge, the credentials,
/// the request being authorised and the nonce count, turned into the value of an Authorization or
/// Proxy-Authorization header. The owner feeds it the challenge, the credentials and the request
/// and asks for the value; it never looks inside.
class DigestAuthenticator {
 public:
  DigestAuthenticator() { Reset(); }

  /// Forgets the challenge, the credentials and the request.
  void Reset();
  /// Forgets the challenge only: realm, nonce, cnonce, opaque, qop, algorithm ("md5") and count.
  void ResetChallenge();

  /// Takes the parameters of a Digest challenge: the header value after the scheme word and its
  /// blank. Starts a new nonce sequence, with a new client nonce when the challenge has a qop.
  /// Fails only when the random source does.
  Status ParseChallenge(std::string_view parameters);

  void SetCredentials(std::string_view user, std::string_view password);
  /// `entity` is the request body, hashed under qop auth-int, and the contents of the file named
  /// `attached_file`, when one is, follow it in the body: it is read when the digest is made.
  void SetRequest(std::string_view method, std::string_view uri, std::string_view entity,
                  std::string_view attached_file = {});

  /// Builds the header value, without the header name, into `value`. Ok with `value` untouched
  /// when there is no nonce or no user: the owner then sends no Digest header.
  /// kDigestNotAnswerable, with error_text(), for a qop or an algorithm that cannot be answered.
  Status FormatAuthorization(ByteString& value, bool include_algorithm);

  const ByteString& error_text() const { return error_text_; }
  const ShortString& realm() const { return realm_; }
  const ShortString& qop() const { return qop_; }
  const ShortString& algorithm() const { return algorithm_; }
  const ShortString& nonce() const { return nonce_; }
  const ShortString& cnonce() const { return cnonce_; }
  const ShortString& opaque() const { return opaque_; }
  uint32_t nonce_count() const { return nonce_count_; }
  void set_user(std::string_view user) { user_.Assign(user); }
  void set_password(std::string_view password) { password_.Assign(password); }

 private:
  /// The 32 lower-case hexadecimal digits of the request digest, or the crypto provider's refusal
  /// of MD5.
  Status ComputeResponse(ByteString& response);
  /// H(entity-body) of RFC 2617 section 3.2.2.3: the entity, then the attached file's contents.
  Status DigestEntity(ByteString& hex);

  ShortString realm_;
  ShortString qop_;
  ShortString algorithm_;
  ShortString nonce_;
  ShortString cnonce_;
  ShortString opaque_;
  uint32_t nonce_count_ = 0;
  ShortString user_;
  ShortString password_;
  ByteString uri_;
  ShortString method_;
  ByteString entity_;
  ByteString attached_file_;
  ByteString error_text_;
};

/// The KD function of RFC 2617 section 3.2.1 for MD5: appends the lower-case hexadecimal MD5 of
/// secret ":" data to `out`, or gives the crypto provider's refusal of MD5.
Status ComputeDigestKd(std::string_view secret, std::string_view data, ByteString& out);

}  // namespace vellumark
