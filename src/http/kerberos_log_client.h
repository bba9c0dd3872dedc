#pragma once

#include <string_view>

#include "auth/kerberos/kerberos_client.h"

namespace vellumark {

class HttpClient;

/// The HTTP client's embedded Kerberos client, whose lines join the client's log under the
/// category "Kerberos" with the prefix "[Kerberos] ". The HTTP client's LogLevel decides what is
/// logged; the Kerberos client's own plays no part.
class KerberosLogClient final : public KerberosClient {
 public:
  /// The owner is borrowed; with none, nothing is logged.
  explicit KerberosLogClient(HttpClient* owner) : owner_(owner) {}

  void Log(int level, std::string_view text, std::string_view category) override;
  /// "[Kerberos] Direction: <0 or 1>, Description: " and the message's text, at level 3.
  void LogPacket(int direction, std::string_view text) override;

 private:
  HttpClient* owner_;
};

}  // namespace vellumark
