#include <gtest/gtest.h>

#include <string>

#include "core/configurable_object.h"
#include "http/pki_http_client.h"
#include "http/socket_connection.h"
#include "support/expect.h"
#include "support/trusted_lists.h"
#include "support/web_peers.h"
#include "validation/trusted_lists/download_cache.h"

namespace vellumark {
namespace {

using namespace test::trusted_lists;

/// A list of lists and a national list, signed as real ones are, served by nginx over TLS and
/// fetched through the downloader that the validator uses.
class TrustedListsOverTls : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_OK(DownloadCache::Shared().ImportText("", nullptr));
    pki_.IssueCa("root");
    pki_.IssueCa("eu");
    pki_.Issue("de");
    std::string why;
    if (!test::StartWebPeer(web_, pki_.path(), {"FILES_DIR=" + pki_.path()}, why) ||
        !test::StartTlsFront(pki_, "root", web_.port(), nginx_, why)) {
      PEER_MISSING(why);
    }
    lotl_url_ = Url("lotl.xml");
    national_url_ = Url("de.xml");
  }
  void TearDown() override { ASSERT_OK(DownloadCache::Shared().ImportText("", nullptr)); }

  std::string Url(const std::string& name) const {
    return "https://127.0.0.1:" + std::to_string(nginx_.port()) + "/file/" + name;
  }

  /// What a validator with these sources, and these signers of the lists they name, trusts in
  /// Germany.
  std::string Collect(const std::string& sources, const std::string& signers = "eu") {
    auto connection = std::make_unique<SocketConnection>();
    connection->tls_settings().server_ca_certs = pki_.Path("root.pem");
    connection->connection_settings().timeout_ms = 5000;
    PkiHttpClient client(std::move(connection), nullptr);
    client.Configure({.retry_count = 0});
    ConfigurableObject owner;
    TrustedListDownloader downloader(&owner);
    downloader.SetHost({nullptr, &client});
    downloader.SetSources(sources);
    EXPECT_OK(downloader.SetSigningCertificates(pki_.Read(signers + ".pem")));
    ByteString certificates;
    EXPECT_OK(downloader.ProcessSources({"DE"}, certificates)) << owner.last_error_text().view();
    return std::string(certificates.view());
  }

  test::Pki pki_;
  test::PeerProcess web_;
  test::PeerProcess nginx_;
  std::string lotl_url_;
  std::string national_url_;
};

TEST_F(TrustedListsOverTls, LoadsTheSignedListsAndKeepsThemInTheCache) {
  const std::string national =
      SignList(pki_, NationalList("DE", Service("AAAA") + Service("BBBB", "CA/PKC"),
                                  NextUpdate("2999-01-01T00:00:00Z")));
  const std::string lotl =
      SignList(pki_, ListOfLists(Pointer(national_url_, "DE", Identity(Base64(pki_.Der("de"))))),
               {.key = "eu", .method = kMore + "ecdsa-sha256"});
  pki_.Write("de.xml", national);
  pki_.Write("lotl.xml", lotl);

  EXPECT_EQ(Collect(lotl_url_), Pem("AAAA"));
  EXPECT_EQ(DownloadCache::Shared().Get(lotl_url_), lotl);
  EXPECT_EQ(DownloadCache::Shared().Get(national_url_), national);

  // The exported cache, read back into an empty one, answers for the server once it is gone.
  const ByteString exported = DownloadCache::Shared().ExportText();
  ASSERT_OK(DownloadCache::Shared().ImportText("", nullptr));
  ASSERT_TRUE(DownloadCache::Shared().Get(national_url_).empty());
  nginx_.Stop();
  ASSERT_OK(DownloadCache::Shared().ImportText(exported, nullptr));
  EXPECT_EQ(DownloadCache::Shared().ExportText(), exported);
  EXPECT_EQ(Collect(lotl_url_), Pem("AAAA"));
}

TEST_F(TrustedListsOverTls, RefusesANationalListThatThePointerDoesNotNameTheSignerOf) {
  pki_.Issue("other");
  pki_.Write("de.xml", SignList(pki_, NationalList("DE", Service("AAAA")), {.key = "other"}));
  pki_.Write(
      "lotl.xml",
      SignList(pki_, ListOfLists(Pointer(national_url_, "DE", Identity(Base64(pki_.Der("de"))))),
               {.key = "eu", .method = kMore + "ecdsa-sha256"}));
  EXPECT_EQ(Collect(lotl_url_), "");
  // Named by the host, with its signer pinned, the same list is taken: the refusal came from its
  // signer, not the transport.
  EXPECT_EQ(Collect(national_url_), "");
  EXPECT_EQ(Collect(national_url_, "other"), Pem("AAAA"));
}

}  // namespace
}  // namespace vellumark
