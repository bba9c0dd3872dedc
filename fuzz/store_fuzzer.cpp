#include "certs/certificate_export.h"
#include "certs/store/certificate_store.h"
#include "fuzzer.h"

namespace vellumark {

void Fuzz(std::string_view input) {
  CertificateStore store;
  if (!store.Load(input, false, kSeedPassword).ok()) return;
  (void)store.Select("CN=Fuzz");
  store.ListCertificates();

  // The writers must cope with whatever numbers the readers let through.
  for (auto format : {"PKCS8", "PKCS1", "XML", "JWK", "PPK", "OpenSSH", "SSH2PrivateKey", "P7B"}) {
    ByteString out;
    const ExportOptions options{.format = format, .with_private_key = store.HasPrivateKey()};
    (void)CertExport::ExportStore(store, options, nullptr, out);
  }
}

}  // namespace vellumark
