/*
 * Builds small PDFs from text, signs and saves them in memory through the library, and has outside
 * programs judge the result. Engine ties a document to its streams, callbacks and handlers: a test
 * opens bytes, queues signatures or attachments, then calls Save, and gets the output as a string.
 * OpensslHandler supplies the cryptography by running openssl. Judge hands that output to pdfsig
 * or qpdf, so a test does not rest on the library's own reading alone. All of these commands go
 * through the one Pki of Tools, whose files have fixed names and are thus shared between calls.
 */
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "document/document.h"
#include "pdf/fixtures.h"
#include "security/standard_handler.h"
#include "support/pki.h"

namespace vellumark::test {

// The function-local static issues the key on the first call and keeps it for the whole run, so
// signatures made in different tests share one signer.
inline const Pki& Tools() {
  static const auto pki = [] {
    auto made = std::make_unique<Pki>();
    made->Issue("signer", {.key = KeyKind::kP256});
    return made;
  }();
  return *pki;
}

inline std::string SignWithOpenssl(std::string_view data) {
  return Tools().Run("openssl cms -sign -binary -signer signer.pem -inkey signer.key -outform DER",
                     data);
}

/// Signs and verifies through openssl; its "digest" is the signed bytes themselves.
class OpensslHandler : public PdfSecurityHandler {
 public:
  // The room in bytes that the handler asks for. Tests count on it: an extra_space of -1500 leaves
  // nothing, and a remote value of 1501 bytes is one too long.
  static constexpr int kWindow = 1500;

  explicit OpensslHandler(ConfigurableObject* owner)
      : PdfSecurityHandler(owner, HandlerKind::kSignature) {}

  std::string_view GetFilterName() const override { return "Adobe.PPKLite"; }
  Status WriteSignatureDictionary(PdfDictionary& signature) override {
    signature.SetName("SubFilter", "adbe.pkcs7.detached");
    return Status::Ok();
  }
  Status GetSignatureSize(int& size) override {
    size = kWindow;
    return Status::Ok();
  }
  // Constant on purpose, so that a test can look for its hexadecimal form in the saved file.
  Status ComputeObjectDigest(const SignatureReference&, ByteString& digest) override {
    digest = "sixteen bytes...";
    return Status::Ok();
  }
  Status BeginDigest() override {
    data_.Clear();
    return Status::Ok();
  }
  Status UpdateDigest(std::string_view data) override {
    data_.Append(data);
    return Status::Ok();
  }
  Status FinishDigest(ByteString& digest) override {
    digest = data_;
    return Status::Ok();
  }
  // In a deferred mode the signature is left as the caller passed it, and the value has to come
  // later from outside.
  Status SignDigest(std::string_view digest, ByteString& signature) override {
    if (deferred_mode() == DeferredMode::kNone) signature = SignWithOpenssl(digest);
    return Status::Ok();
  }
  Status LoadSignatureDictionary(PdfDictionary& signature, ReferenceKind) override {
    value_ = signature.FindString("Contents");
    return Status::Ok();
  }
  // The signature goes in through standard input, so the signed bytes need a file of their own.
  // With -noverify the signer's certificate chain is not checked; the result depends on the
  // signature and the content.
  Status VerifySignature(std::string_view digest, bool& valid) override {
    Tools().Write("content", digest);
    valid = Tools()
                .Try("openssl cms -verify -binary -noverify -inform DER -content content", value_)
                .exit_code == 0;
    return Status::Ok();
  }
  // A value made only of zero bytes is a window still waiting to be filled. An empty value passes
  // this comparison too.
  Status DetectDeferredMode() override {
    if (value_ == ByteString(value_.size(), '\0')) set_deferred_mode(DeferredMode::kWholeCms);
    return Status::Ok();
  }
  Status CompleteDeferredSignature(std::string_view remote, ByteString& signature) override {
    signature = remote;
    return Status::Ok();
  }
  // Ignores the signature passed in and signs data_ afresh, so a digest must have filled data_
  // before this call.
  Status AddTimestamp(ByteString& signature) override {
    signature = SignWithOpenssl(data_);
    return Status::Ok();
  }

  const ByteString& data() const { return data_; }

 private:
  ByteString data_;
  ByteString value_;
};

/// A document with the little that it needs of an engine.
struct Engine final : DocumentCallbacks {
  Engine() { document.SetCallbacks(*this); }
  // Delegating first sets the callbacks before the file is read, since opening may already log or
  // ask for a handler.
  explicit Engine(std::string_view bytes) : Engine() { EXPECT_OK(Open(bytes)) << error_text(); }

  Status OnError(Status, std::string_view) override { return Status::Ok(); }
  Status OnLog(int, std::string_view message, std::string_view) override {
    log += message;
    return Status::Ok();
  }
  Status CreateSecurityHandler(std::string_view, std::string_view, HandlerUse use,
                               PdfSecurityHandler*& out) override {
    if (use == HandlerUse::kSignature) {
      out = &NewHandler<OpensslHandler>();
    } else {
      out = &NewHandler<StandardSecurityHandler>();
    }
    return Status::Ok();
  }

  template <typename T>
  T& NewHandler() {
    // The list owns the handler until the Engine goes, so the reference stays good after the
    // document is saved or another file is opened.
    return static_cast<T&>(*handlers.emplace_back(std::make_unique<T>(&owner)));
  }
  Status Open(std::string_view bytes) {
    input.OpenMemory(bytes);
    const Status result = document.Open(input);
    // Cleared so that a save appends to the input; a test that wants a rewrite sets the flag again
    // after opening.
    document.file().flags().needs_full_rewrite = false;
    return result;
  }
  SignatureDictionary& Sign() {
    SignatureDictionary signature;
    signature.handler = &NewHandler<OpensslHandler>();
    return document.AddSignature(signature);
  }
  void Attach(std::string_view name, std::string_view data) {
    EmbeddedFile& file = document.AddAttachment(EmbeddedFile());
    file.file_spec_string = file.unicode_file_name = name;
    file.SetData(data);
  }
  // Starts an empty output each time, so a save can be repeated after a failure without old bytes
  // in the result.
  Status TrySave() {
    output.OpenMemory();
    return document.Save(output);
  }
  std::string Save() {
    EXPECT_OK(TrySave()) << error_text();
    return std::string(output.data());
  }
  PdfDictionary& Catalog() { return *document.file().trailer()->Find<PdfDictionary>("Root"); }
  std::string error_text() const { return std::string(owner.last_error_text().view()); }

  // Members are destroyed in reverse order: the document goes before the handlers and streams it
  // points to, and the owner goes after them all.
  ConfigurableObject owner;
  PdfDataStream input{&owner};
  PdfDataStream output{&owner};
  OwnedList<PdfSecurityHandler> handlers;
  PdfDocument document{&owner};
  std::string log;
};

/// One page in object 3, with further entries for it and the catalog; `bodies` start at number 4.
inline std::string OnePage(const std::string& catalog = "", const std::string& page = "",
                           std::vector<std::string> bodies = {}) {
  // The extra entries are spliced in before the closing brackets, so they must be raw PDF syntax.
  // The page has no MediaBox and inherits 612 by 792 from its parent.
  bodies.insert(bodies.begin(), {"<</Type/Catalog/Pages 2 0 R" + catalog + ">>",
                                 "<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 612 792]>>",
                                 "<</Type/Page/Parent 2 0 R/Resources<<>>" + page + ">>"});
  return AssemblePdf(bodies);
}

/// Each document of the corpus costs several runs of other programs, so a run takes every `step`th
/// one, unless VELLUMARK_FULL_CORPUS asks for all.
inline size_t CorpusStep(size_t step) { return std::getenv("VELLUMARK_FULL_CORPUS") ? 1 : step; }

inline int CountOf(std::string_view text, std::string_view part) {
  int count = 0;
  // Moves on by one character, so overlapping matches count: "aa" is found twice in "aaa".
  for (size_t at = text.find(part); at != text.npos; at = text.find(part, at + 1)) ++count;
  return count;
}

/// Runs a command on the document as in.pdf.
inline CommandResult Judge(const std::string& command, std::string_view pdf) {
  Tools().Write("in.pdf", pdf);
  return Tools().Try(command);
}

// Counts a phrase in pdfsig's output, without checking certificates. A run that the timeout ends
// yields too low a count, not a hang.
inline int ValidSignatures(std::string_view pdf) {
  return CountOf(Judge("timeout 30 pdfsig -nocert in.pdf", pdf).out, "Signature is Valid");
}

inline testing::AssertionResult IsSound(std::string_view pdf) {
  // qpdf also exits with a nonzero code for mere warnings, so those fail the check as well.
  const CommandResult result = Judge("qpdf --check in.pdf", pdf);
  if (result.exit_code == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << result.err;
}

}  // namespace vellumark::test
