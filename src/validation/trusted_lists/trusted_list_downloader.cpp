/*
 * Works through a string of sources and ends with the PEM of the qualified certificates found in
 * their lists. ProcessSources drives a run: LoadSources sends each entry to LoadFromUrl or
 * LoadFile, and the base class parses, stores and selects. The base calls back into Download,
 * RefreshExpired, Log and FireError here, which reach the network, the process-wide DownloadCache
 * and the host. A host without callbacks counts as one that always answers "go on".
 */
#include "validation/trusted_lists/trusted_list_downloader.h"

#include "certs/chain_helper.h"
#include "core/file_system.h"
#include "core/string_util.h"
#include "validation/errors.h"
#include "validation/pki_downloader.h"
#include "validation/trusted_lists/download_cache.h"

namespace vellumark {

Status TrustedListDownloader::SetSigningCertificates(std::string_view pem) {
  if (pem == signing_pem_) return Status::Ok();
  ObjectArray<Certificate> certificates;
  VM_TRY(CertChainHelper::LoadPemCertificates(pem, certificates));
  StringArray signers;
  for (const Certificate& certificate : certificates) signers.Append(certificate.GetDer());
  SetSigners(std::move(signers), Concat("a certificate of the setting ", kSigningCertsSetting));
  // Remembered only after the certificates have loaded, so a text that fails is tried again next
  // time, and until then the earlier signers stay in force.
  signing_pem_.Assign(pem);
  return Status::Ok();
}

Status TrustedListDownloader::ProcessSources(const StringArray& territories,
                                             ByteString& certificates) {
  certificates.Clear();
  if (sources_.empty()) return Status::Ok();
  SetTerritories(territories);
  // Must come before the loading, which takes back the lists still named. Those that pointers name
  // are taken back only while certificates are collected, so the drop has to wait until after
  // that. It runs after a failure too, which is why the status is carried along instead of
  // returned at once.
  SetListsAside();
  Status status = LoadSources();
  if (status.ok()) status = CollectQualifiedCertificates(certificates);
  DropListsSetAside();
  return status;
}

Status TrustedListDownloader::LoadSources() {
  // Blank entries are skipped: " %EUTL% ;;list.xml" gives the two sources "%EUTL%" and "list.xml".
  for (const std::string_view entry : StringList::Split(sources_, ";")) {
    const std::string_view source = StringUtil::Trim(entry, "\r\n ");
    if (source.empty()) continue;
    Status status;
    if (source == "%EUTL%" || source.starts_with("http://") || source.starts_with("https://")) {
      status = LoadFromUrl(source == "%EUTL%" ? kEuListOfListsUrl : source);
    } else if (FileExists(source)) {
      status = LoadFile(source);
    } else {
      return SetError(error::kBadTrustedList, "Unsupported Trusted List format.");
    }
    // An interruption is passed up unreported; other load failures go to the host, and an OK
    // answer moves on to the next source.
    if (status == error::kInterrupted) return status;
    if (status.ok()) continue;
    VM_TRY(ReportToHost(error::kBadTrustedList,
                        Concat("Cannot process Trusted List \"", source, "\" due to error ",
                               status.code(), ". ", OwnerErrorText())));
  }
  return Status::Ok();
}

Status TrustedListDownloader::LoadFromUrl(std::string_view url) {
  // Refused before anything is fetched: nothing that arrives could be told from a forgery.
  if (GetSigners().empty()) {
    return SetError(
        error::kBadTrustedList,
        url == kEuListOfListsUrl
            ? Concat("The EU list of trusted lists counts only when signed by a certificate of the "
                     "setting ",
                     kSigningCertsSetting,
                     ", which is empty: set it to the certificates that the Official Journal of "
                     "the European Union publishes for the list.")
            : Concat("A Trusted List from a URL counts only when signed by a certificate of the "
                     "setting ",
                     kSigningCertsSetting, ", which is empty."));
  }
  return LoadList(url, SignersRequirement());
}

Status TrustedListDownloader::LoadFile(std::string_view path) {
  ByteString data;
  const Status status = FileHandle::ReadFile(path, data);
  // AddListFromData passes an empty URL, which turns off both the second try in AddList and the
  // refetch of an expired list.
  return status.ok() ? AddListFromData(data) : SetError(status, "Cannot read the file.");
}

// The refused data may be a bad copy from the cache, which Download would hand out again, so the
// second try calls DownloadList directly and thereby replaces the cached entry. The terms stay the
// same, and a second refusal is final.
Status TrustedListDownloader::AddList(std::string_view url, std::string_view data,
                                      SignatureRequirement requirement) {
  const Status status = TrustedListManager::AddList(url, data, requirement);
  if (status.ok() || status == error::kInterrupted || url.empty()) return status;
  VM_TRY(Log(2, Concat("Failed to parse TSL for ", url, " with error \"", OwnerErrorText(),
                       "\". Try downloading it again.")));
  ByteString fresh;
  VM_TRY(DownloadList(url, fresh));
  return TrustedListManager::AddList(url, fresh, requirement);
}

Status TrustedListDownloader::Download(std::string_view url, ByteString& data) {
  data = DownloadCache::Shared().Get(url);
  return data.empty() ? DownloadList(url, data) : Log(2, Concat("Found cached data for ", url));
}

Status TrustedListDownloader::RefreshExpired(std::string_view url, ByteString& data) {
  VM_TRY(Log(1, Concat("Downloaded TSL (", url, ") is expired.")));
  // Goes straight to DownloadList, since the cache may hold the very copy that has expired.
  return DownloadList(url, data);
}

Status TrustedListDownloader::DownloadList(std::string_view url, ByteString& data) {
  VM_TRY(Log(1, Concat("Downloading TSL from ", url)));
  ByteString error_text;
  // Qualified because the member Download hides the free function of that name.
  const Status status = vellumark::Download(host_.downloader, {.url = url}, data, error_text);
  if (!status.ok()) return SetError(status, error_text);
  VM_TRY(Log(2, Concat("Downloaded TSL size: ", data.size())));
  // Cached before anyone has parsed it, so an entry may turn out to be unusable; AddList deals
  // with that.
  DownloadCache::Shared().Add(url, data);
  return Status::Ok();
}

Status TrustedListDownloader::Log(int level, std::string_view text) {
  return host_.callbacks ? host_.callbacks->OnLog(level, text, "TSL") : Status::Ok();
}

Status TrustedListDownloader::FireError(std::string_view text) {
  return ReportToHost(error::kTrustedListProblem, text);
}

Status TrustedListDownloader::ReportToHost(Status code, std::string_view text) const {
  return host_.callbacks ? host_.callbacks->OnError(code, text) : Status::Ok();
}

}  // namespace vellumark
