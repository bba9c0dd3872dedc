/*
 * Hands Kerberos log lines and packet descriptions to the owning HTTP client, checking the owner
 * and its log level before any text is put together.
 */
#include "http/kerberos_log_client.h"

#include "http/http_client.h"

namespace vellumark {

void KerberosLogClient::Log(int level, std::string_view text, std::string_view /*category*/) {
  if (!owner_ || owner_->log_level() < level) return;
  owner_->Log(level, Concat("[Kerberos] ", text), "Kerberos");
}

void KerberosLogClient::LogPacket(int direction, std::string_view text) {
  if (!owner_ || owner_->log_level() < 3) return;
  owner_->Log(3, Concat("[Kerberos] Direction: ", direction, ", Description: ", text), "Kerberos");
}

}  // namespace vellumark
