#include "x509/cert_bag.h"

#include <algorithm>

#include "asn1/der/der_buffer.h"
#include "asn1/der/oids.h"
#include "x509/content_info.h"

namespace vellumark {

void Pkcs7CertBag::OrderChain() {
  ObjectArray<CertificateChoiceRecord>& certificates = signed_data.certificates;
  HashMap<std::string_view, ObjectArray<size_t>> issued_by;
  for (size_t i = 0; i < certificates.size(); ++i) {
    issued_by[certificates[i].certificate.tbs.issuer_text].push_back(i);
  }
  for (auto& entry : issued_by) std::reverse(entry.second.begin(), entry.second.end());

  // A depth-first walk from issuer to issued, which gives out each certificate after all those
  // below it. Visiting none twice ends the walk where two have issued each other.
  ObjectArray<size_t> order, path;
  std::vector<bool> visited(certificates.size());
  const auto visit = [&](size_t i) {
    if (!visited[i]) path.push_back(i);
    visited[i] = true;
  };
  for (size_t start = 0; start < certificates.size(); ++start) {
    visit(start);
    while (!path.empty()) {
      ObjectArray<size_t>& issued =
          issued_by[certificates[path.back()].certificate.tbs.subject_text];
      if (issued.empty()) {
        order.push_back(path.back());
        path.pop_back();
      } else {
        visit(issued.back());
        issued.pop_back();
      }
    }
  }

  ObjectArray<CertificateChoiceRecord> ordered;
  ordered.reserve(order.size());
  for (const size_t i : order) ordered.push_back(std::move(certificates[i]));
  certificates = std::move(ordered);
}

int Pkcs7CertBag::Select(std::string_view selector) {
  PointerList<const X509Certificate> list;
  for (const auto& choice : signed_data.certificates) list.push_back(&choice.certificate);
  const int found = X509Codec::FindCertificate(list, selector);
  index = std::max(found, 0);
  return found;
}

int Pkcs7CertBag::SelectByEncoded(std::string_view certificate) {
  for (size_t i = 0; i < signed_data.certificates.size(); ++i) {
    if (signed_data.certificates[i].certificate.encoded == certificate) {
      return index = static_cast<int>(i);
    }
  }
  return -1;
}

Status X509Codec::ReadP7b(std::string_view data, Pkcs7CertBag& out) {
  Pkcs7ContentInfo info;
  info.encoded = data;
  VM_TRY(info.Parse());
  if (!info.signed_data || info.signed_data->certificates.empty()) return error::kDerMalformed;
  out.der = std::move(info.encoded);
  out.signed_data = std::move(*info.signed_data);
  return Status::Ok();
}

Status X509Codec::WriteP7B(const ObjectArray<X509Certificate>& certificates, ByteString& out) {
  SignedDataRecord record;
  record.version = 1;
  record.content_type = oid::kData;
  for (const X509Certificate& certificate : certificates) {
    record.certificates.push_back({.certificate = certificate});
  }
  DerBuffer der;
  der.BeginConstructed(der_tag::kSequence);
  VM_TRY(der.AppendOid(oid::kSignedData));
  der.BeginConstructed(der_tag::Context(0));
  VM_TRY(EncodeSignedData(record, der));
  der.EndConstructed();
  der.EndConstructed();
  out = der.view();
  return Status::Ok();
}

}  // namespace vellumark
