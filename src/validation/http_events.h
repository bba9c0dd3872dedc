#pragma once

#include <cstdint>
#include <string_view>

#include "core/inline_string.h"
#include "core/status.h"

// What an HTTP transfer reports. Declared here, below the HTTP client, so that the validator, on
// whose behalf transfers are made, can take their events without knowing the client.

namespace vellumark {

/// One cookie of a Set-Cookie header (RFC 6265 4.1), its attributes as received.
struct HttpCookie {
  ByteString domain;
  ByteString expires;
  ByteString name;
  ByteString path;
  bool secure = false;
  ByteString value;
  /// Survives a change of target.
  bool keep = false;
};

/// The events of an HTTP client. The defaults do nothing; a non-zero result ends the request.
class HttpEventListener {
 public:
  virtual Status FireError(Status /*code*/, std::string_view /*description*/) {
    return Status::Ok();
  }
  virtual Status FireLog(int /*level*/, std::string_view /*message*/, std::string_view /*type*/) {
    return Status::Ok();
  }
  virtual Status FireHeader(std::string_view /*field*/, std::string_view /*value*/) {
    return Status::Ok();
  }
  virtual Status FireSetCookie(const HttpCookie& /*cookie*/) { return Status::Ok(); }
  virtual Status FireStatus(std::string_view /*version*/, int /*code*/,
                            std::string_view /*description*/) {
    return Status::Ok();
  }
  virtual Status FireStartTransfer(int /*direction*/) { return Status::Ok(); }
  virtual Status FireTransfer(int /*direction*/, int64_t /*bytes*/, int /*percent*/,
                              std::string_view /*text*/) {
    return Status::Ok();
  }
  virtual Status FireEndTransfer(int /*direction*/) { return Status::Ok(); }
  /// `accept` holds the client's decision, which the listener may change.
  virtual Status FireRedirect(std::string_view /*location*/, bool& /*accept*/) {
    return Status::Ok();
  }
  virtual Status FireSSLStatus(std::string_view /*text*/) { return Status::Ok(); }
  /// `accept` holds the verdict of the certificate check, which the listener may change.
  virtual Status FireSSLServerAuthentication(std::string_view /*encoded*/,
                                             std::string_view /*subject*/,
                                             std::string_view /*issuer*/,
                                             std::string_view /*status*/, bool& /*accept*/) {
    return Status::Ok();
  }

 protected:
  ~HttpEventListener() = default;
};

}  // namespace vellumark
