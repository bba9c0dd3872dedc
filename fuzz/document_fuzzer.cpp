/*
 * Opens the input as a PDF document, decrypts it if needed with the seed password, then extracts
 * the attachments and saves the document to memory. A failure to open or decrypt ends the run;
 * later failures are ignored.
 */
#include "document/document.h"
#include "fuzzer.h"
#include "security/standard_handler.h"

namespace vellumark {

namespace {

/// Offers the password handler for any encryption, and none for signatures.
struct PasswordHost final : DocumentCallbacks {
  Status OnError(Status, std::string_view) override { return Status::Ok(); }
  Status OnLog(int, std::string_view, std::string_view) override { return Status::Ok(); }
  Status CreateSecurityHandler(std::string_view, std::string_view, HandlerUse use,
                               PdfSecurityHandler*& out) override {
    out = use == HandlerUse::kEncryption ? &handler : nullptr;
    return Status::Ok();
  }

  // The document receives a bare pointer to this member, so Fuzz declares the host before the
  // document and it is destroyed after it.
  StandardSecurityHandler handler{nullptr};
};

}  // namespace

void Fuzz(std::string_view input) {
  PdfDataStream in, out;
  in.OpenView(input);
  PasswordHost host;
  PdfDocument document;
  document.SetCallbacks(host);
  if (!document.Open(in).ok()) return;
  if (document.IsEncrypted()) {
    host.handler.SetPasswords(kSeedPassword, kSeedPassword);
    if (!document.Decrypt().ok()) return;
  }

  for (const auto& attachment : document.attachments()) {
    // One output stream is opened again for each attachment and for the save.
    out.OpenMemory();
    (void)attachment->ExtractTo(out);
  }
  out.OpenMemory();
  (void)document.Save(out);
}

}  // namespace vellumark
