#pragma once

#include <string_view>

#include "validation/trusted_lists/trusted_list_manager.h"

namespace vellumark {

class EngineCallbacks;
class PkiDownloader;

/// What the source "%EUTL%" stands for. It counts only when signed by a certificate that the host
/// gives (SetSigningCertificates): the Commission publishes them in the Official Journal of the EU,
/// and Implementing Decision (EU) 2015/1505 has relying parties check the list against them.
inline constexpr std::string_view kEuListOfListsUrl = "https://ec.europa.eu/tools/lotl/eu-lotl.xml";

/// The engines' setting that gives those certificates.
inline constexpr std::string_view kSigningCertsSetting = "TrustedListSigningCerts";

/// The services of the validator that the downloader works with. Both are borrowed and may be null.
struct TrustedListHost {
  EngineCallbacks* callbacks = nullptr;
  PkiDownloader* downloader = nullptr;
};

/// Turns a validator's trusted-list sources into trusted certificates. It keeps its lists between
/// calls and shares downloads through the DownloadCache, so nothing is fetched until a list
/// expires.
class TrustedListDownloader : public TrustedListManager {
 public:
  using TrustedListManager::TrustedListManager;

  void SetHost(TrustedListHost host) { host_ = host; }
  /// URLs, file paths and "%EUTL%", separated by ";".
  void SetSources(std::string_view sources) { sources_.Assign(sources); }
  const ByteString& GetSources() const { return sources_; }
  /// PEM: the certificates that may sign the lists that the sources name by URL. A list from a file
  /// is the host's own word, like a trusted certificate, and needs none; a signature it carries
  /// must still be intact.
  Status SetSigningCertificates(std::string_view pem);

  /// Loads the sources and gives, as PEM, the certificates of the qualified services of the
  /// territories; lists held from sources that are no longer named count no more. A list that
  /// fails to load is reported to the host, whose answer decides whether the work goes on; a
  /// source that is neither a URL nor a file ends it with kBadTrustedList.
  Status ProcessSources(const StringArray& territories, ByteString& certificates);

  /// What came from a URL and is refused gets a second chance, past the cache.
  Status AddList(std::string_view url, std::string_view data,
                 SignatureRequirement requirement) override;

 private:
  Status Download(std::string_view url, ByteString& data) override;
  Status RefreshExpired(std::string_view url, ByteString& data) override;
  Status Log(int level, std::string_view text) override;
  Status FireError(std::string_view text) override;

  Status LoadSources();
  Status LoadFromUrl(std::string_view url);
  Status LoadFile(std::string_view path);
  Status DownloadList(std::string_view url, ByteString& data);
  Status ReportToHost(Status code, std::string_view text) const;

  ByteString sources_;
  ByteString signing_pem_;
  TrustedListHost host_;
};

}  // namespace vellumark
