#include "certs/chain_helper.h"
#include "certs/platform_security_bridge.h"
#include "validation/certificate_validator.h"

namespace vellumark {
namespace {

using CertChainHelper::CompleteChain;
using X509List = PointerList<const X509Certificate>;

X509List PointersTo(const ObjectArray<X509Certificate>& certificates) {
  X509List list;
  for (const X509Certificate& certificate : certificates) list.push_back(&certificate);
  return list;
}

X509List PointersTo(const ObjectArray<Certificate>& certificates) {
  X509List list;
  for (const Certificate& certificate : certificates) {
    if (certificate.X509()) list.push_back(certificate.X509());
  }
  return list;
}

}  // namespace

Status CertValidator::BuildChain(const Certificate& certificate,
                                 const ObjectArray<Certificate>* extra,
                                 ObjectArray<Certificate>& chain) {
  chain.clear();
  VM_TRY(LogDetail("Building certificate chain."));
  if (!certificate.X509()) return LogChain(chain);

  X509List links = {certificate.X509()};
  CompleteChain(links, certificate.store().ListCertificates());
  CompleteChain(links, PointersTo(known_));
  if (extra) CompleteChain(links, PointersTo(*extra));
  PlatformSecurityBridge::Roots roots;
  // Reading the system's roots costs more than a signature, and cannot add to a complete chain.
  if (!CompleteChain(links, PointersTo(trusted_)) &&
      !CompleteChain(links, PointersTo(trusted_list_certificates_)) && UsesSystemStores() &&
      !CertKeyUtil::IsIssuerOf(*links.back(), *links.back())) {
    roots = GetSystemRoots();
    CompleteChain(links, PointersTo(*roots));
  }
  for (const X509Certificate* link : links) chain.emplace_back(*link);
  return LogChain(chain);
}

Status CertValidator::LogChain(const ObjectArray<Certificate>& chain) const {
  ByteString text = "Finished building certificate chain. The chain: \n";
  for (size_t i = 0; i < chain.size(); ++i) {
    if (i > 0) text.AppendChar('\n');
    text.AppendRepeated(i + 1, '\t');
    text.Append(DescribeCertificate(chain[i]));
  }
  return LogDetail(text);
}

Status CertValidator::GatherTrustedListCertificates(const Certificate& certificate) {
  const int policy = settings_.validation_policy;
  const int sources = settings_.trust_sources;
  if (policy != vpFull && policy != vpFullNoRevocation && policy != vpBestEffort)
    return Status::Ok();
  if (sources != tsTrustedLists && sources != tsLocalAndTrustedLists) return Status::Ok();

  StringArray countries;
  ByteString listing;
  const auto add_country = [&](std::string_view issuer) {
    const std::string_view country = CertChainHelper::GetDnAttribute(issuer, "C");
    if (country.empty() || countries.Find(country) >= 0) return;
    listing.Append(Concat(countries.empty() ? "" : ", ", country));
    countries.Append(country);
  };
  add_country(certificate.GetIssuer());
  for (const X509Certificate& known : known_) add_country(known.tbs.issuer_text);
  VM_TRY(LogDetail(
      Concat("Getting trusted certificates from EU Trusted List for country [", listing, "].")));
  return LoadTrustedLists(countries);
}

Status CertValidator::LoadTrustedLists(const StringArray& countries) {
  trusted_lists_.set_owner(owner());
  trusted_lists_.SetHost({callbacks_, downloader_});
  trusted_lists_.SetSources(settings_.trusted_lists);
  ByteString pem;
  VM_TRY(trusted_lists_.ProcessSources(countries, pem));
  if (pem != listed_pem_) {
    ObjectArray<Certificate> loaded;
    VM_TRY(CertChainHelper::LoadPemCertificates(pem, loaded));
    listed_certificates_.clear();
    for (const X509Certificate* listed : PointersTo(loaded))
      listed_certificates_.push_back(*listed);
    listed_pem_ = std::move(pem);
  }
  trusted_list_certificates_ = listed_certificates_;
  return Status::Ok();
}

}  // namespace vellumark
