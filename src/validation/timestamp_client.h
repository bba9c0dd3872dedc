#pragma once

#include <cstdint>
#include <string_view>

#include "certs/certificate.h"
#include "cms/timestamp_source.h"
#include "core/owned_object.h"
#include "validation/pki_downloader.h"

namespace vellumark {

/// Obtains RFC 3161 tokens. A token is accepted only when the authority granted it, and when it
/// repeats the imprint and the nonce of the request. Whether its signer is to be trusted is for the
/// caller to validate.
class TimestampClient : public OwnedObject, public TimestampSource {
 public:
  static constexpr std::string_view kDefaultUrl = "http://timestamp.digicert.com";

  struct Settings {
    ByteString url = kDefaultUrl;
    /// A digest name or OID.
    ByteString hash_algorithm = "sha256";
    /// A dotted OID; empty leaves the policy to the authority.
    ByteString request_policy;
    /// 0 sends none.
    int64_t nonce = 0;
    /// Asks the authority to include its certificate.
    bool cert_req = true;
  };

  using OwnedObject::OwnedObject;

  Settings& settings() { return settings_; }
  const Settings& settings() const { return settings_; }
  virtual void Reset() { settings_ = {}; }

  Status Stamp(std::string_view data, ByteString& token) override;
  /// The whole exchange, for a digest made with the hash algorithm of the settings. `token` is
  /// empty after a failure.
  Status RequestTimestamp(std::string_view hash, ByteString& token);
  /// Whether the last exchange got as far as an answer, good or bad.
  bool was_answered() const { return was_answered_; }

  /// The TimeStampReq. kFailed for an unknown hash algorithm.
  Status BuildRequest(std::string_view hash, ByteString& der) const;
  /// Takes the token from the TimeStampResp that answers the request for `hash`.
  Status ParseResponse(std::string_view der, std::string_view hash, ByteString& token) const;
  /// ParseResponse of the response written in hexadecimal, as some authorities' tools print it.
  Status ParseResponseHex(std::string_view hex, std::string_view hash, ByteString& token) const;

 protected:
  virtual Status SendRequest(std::string_view url, std::string_view content_type,
                             std::string_view request, ByteString& response) = 0;

 private:
  Settings settings_;
  bool was_answered_ = false;
};

/// Posts the requests through a downloader, which is borrowed. Without one it is offline.
class HttpTimestampClient final : public TimestampClient {
 public:
  explicit HttpTimestampClient(ConfigurableObject* owner = nullptr,
                               PkiDownloader* downloader = nullptr)
      : TimestampClient(owner), downloader_(downloader) {}

  void Reset() override;
  void SetClientCertificate(const Certificate& certificate) { client_certificate_ = certificate; }

 private:
  Status SendRequest(std::string_view url, std::string_view content_type, std::string_view request,
                     ByteString& response) override;

  PkiDownloader* downloader_;
  Certificate client_certificate_;
};

}  // namespace vellumark
