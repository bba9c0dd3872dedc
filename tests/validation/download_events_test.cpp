/*
 * Fires HTTP and TLS events at a CertValidator through its HttpEventListener base and checks what
 * comes out at the engine. The Engine double turns each log, TLS status and server authentication
 * call into a line of text, so a test can compare the whole sequence at once. Its one `answer`
 * field is returned by its callbacks, which lets a test follow a status from the engine back to
 * whoever fired the event.
 */
#include <string>
#include <vector>

#include "support/expect.h"
#include "validation/certificate_validator.h"

namespace vellumark {
namespace {

/// Records what reaches the engine, and answers with `answer`.
class Engine : public EngineCallbacks {
 public:
  // Leaves no line, so a download error that arrived here instead of in OnLog would be missing
  // from `lines`.
  Status OnError(Status, std::string_view) override { return answer; }
  Status OnLog(int level, std::string_view message, std::string_view type) override {
    lines.push_back(std::to_string(level) + " " + std::string(type) + " " + std::string(message));
    return answer;
  }
  Status OnSSLStatus(std::string_view message) override {
    lines.push_back("ssl " + std::string(message));
    return answer;
  }
  Status OnSSLServerAuthentication(std::string_view certificate, std::string_view subject,
                                   std::string_view issuer, std::string_view status,
                                   bool& accept) override {
    lines.push_back("server " + std::string(certificate) + "|" + std::string(subject) + "|" +
                    std::string(issuer) + "|" + std::string(status));
    // Flipping the flag, rather than setting it, proves that the caller's value reaches the engine
    // and that the engine's decision gets back.
    accept = !accept;
    return answer;
  }
  Status OnRecipientLookup(const CertificateId&, std::string_view) override { return answer; }
  Status OnChainCertificate(const ChainCertificateInfo&, int&, int&) override { return answer; }

  std::vector<std::string> lines;
  Status answer;
};

TEST(DownloadEvents, ErrorsAndRedirectsAreLoggedOnlyInDetail) {
  Engine engine;
  CertValidator validator;
  validator.SetServices(&engine, nullptr);
  HttpEventListener& events = validator;
  bool accept = true;

  // At the initial log level both events succeed and leave no line.
  ASSERT_OK(events.FireError(Status(404), ""));
  ASSERT_OK(events.FireRedirect("https://ca.example/crl", accept));
  EXPECT_TRUE(engine.lines.empty());

  // From level 2 on the same events are logged, each as "level type message", the form that OnLog
  // above builds.
  validator.settings().log_level = 2;
  ASSERT_OK(events.FireError(Status(404), ""));
  ASSERT_OK(events.FireError(Status(802), "Connection refused"));
  ASSERT_OK(events.FireRedirect("https://ca.example/crl", accept));
  // The transfer's own lines, headers and progress stay out of the validator's log.
  ASSERT_OK(events.FireLog(3, "GET /", "HTTP"));
  ASSERT_OK(events.FireHeader("Server", "peer"));
  ASSERT_OK(events.FireTransfer(1, 10, 100, "0123456789"));
  // A redirect passes through with `accept` as the caller set it.
  EXPECT_TRUE(accept);
  EXPECT_EQ(engine.lines,
            (std::vector<std::string>{
                "2 CertValidator HTTP error code: 404, description: ",
                "2 CertValidator HTTP error code: 802, description: Connection refused",
                "2 CertValidator Redirecting to https://ca.example/crl",
            }));

  // The engine's answer is the event's.
  engine.answer = Status(301);
  // The status comes from the engine: 500 goes in and 301 comes back.
  EXPECT_EQ(events.FireError(Status(500), "x"), Status(301));
  EXPECT_EQ(events.FireRedirect("http://b.example/", accept), Status(301));
}

TEST(DownloadEvents, TlsEventsGoToTheEngine) {
  Engine engine;
  CertValidator validator;
  HttpEventListener& events = validator;
  bool accept = false;
  // Without an engine nothing is told and nothing decided.
  ASSERT_OK(events.FireSSLStatus("handshake done"));
  // `accept` starts as false and must stay so. Had an engine been asked, it would have flipped it.
  ASSERT_OK(events.FireSSLServerAuthentication("DER", "CN=ocsp", "CN=CA", "untrusted", accept));
  EXPECT_FALSE(accept);

  validator.SetServices(&engine, nullptr);
  ASSERT_OK(events.FireSSLStatus("handshake done"));
  ASSERT_OK(events.FireSSLServerAuthentication("DER", "CN=ocsp", "CN=CA", "untrusted", accept));
  EXPECT_TRUE(accept);
  engine.answer = Status(301);
  // The engine records the line before it answers, so "ssl again" is in the list below although
  // the event returns 301.
  EXPECT_EQ(events.FireSSLStatus("again"), Status(301));
  EXPECT_EQ(engine.lines,
            (std::vector<std::string>{"ssl handshake done", "server DER|CN=ocsp|CN=CA|untrusted",
                                      "ssl again"}));
}

}  // namespace
}  // namespace vellumark
