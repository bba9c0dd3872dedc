/*
 * Builds and resets the engine, applies its named settings and connects the document with the
 * host. The callbacks from the document, the network and the validator become events, and answers
 * travel back through the addresses passed along. CreateSecurityHandler picks a handler for each
 * dictionary the document meets, and handlers_ owns the result. StartMethod has to run before each
 * method that the host calls, since it clears what Interrupt left behind.
 */
#include "components/pdf_engine/engine_base.h"

#include "components/pdf_engine/named_value.h"

namespace vellumark {

// Members are built in the order of their declaration, so settings_ exists before the downloader
// refers to its network part, and document_ comes last, when make_document can be handed a
// complete set of members.
PdfEngineBase::PdfEngineBase(const DocumentFactory& make_document)
    : fonts_(this),
      downloader_(settings_.network, *this, debug_log()),
      validator_(this),
      input_(this),
      document_(make_document ? make_document(*this) : std::make_unique<PdfDocument>(this)) {
  document_->SetCallbacks(*this);
  validator_.SetServices(this, &downloader_);
}

// Destruction runs in reverse: document_ goes first, while the handlers it refers to are still
// alive.
PdfEngineBase::~PdfEngineBase() = default;

void PdfEngineBase::Reset() {
  ForgetDocument();
  // Otherwise the same input would give its remembered failure again instead of being read.
  failed_load_.reset();
  document_->Reset();
  document_->SetCallbacks(*this);
  // Only after the document's reset, because the document refers to these handlers.
  handlers_.clear();
  fonts_.Reset();
  validator_.Reset();

  // Where the proxy is outlasts a reset; who logs in to it does not.
  ProxySettings proxy = std::move(settings_.network.connection.proxy);
  proxy.user = proxy.password = "";
  // Assigned in place, so the downloader's reference to settings_.network stays valid. The proxy
  // was moved out beforehand and goes back without its user and password.
  settings_ = {};
  settings_.network.connection.proxy = std::move(proxy);
  SetLogLevel(1);
}

Status PdfEngineBase::Interrupt() {
  document_->Interrupt();
  // A wait for a download is outside the document, so it needs a flag of its own. Both stay set
  // until StartMethod.
  downloader_.set_interrupted(true);
  return Status::Ok();
}

void PdfEngineBase::StartMethod() {
  document_->ClearInterrupt();
  downloader_.set_interrupted(false);
  document_->file().inflate_budget().StartOperation();
}

Status PdfEngineBase::Config(const ConfigRequest& request) {
  IoSettings& io = settings_.document;
  if (ApplySetting(request, {{"CloseInputStreamAfterProcessing", &io.close_input_stream},
                             {"CloseOutputStreamAfterProcessing", &io.close_output_stream},
                             {"TempPath", &document_->settings().temp_path},
                             {"OwnerPassword", &settings_.encryption.owner_password},
                             {"SaveChanges", &io.save_changes},
                             {"FallbackFont", &fonts_.fallback_font()},
                             {"EnforcePDFA", &io.enforce_pdfa},
                             {"PDFALevel", &io.pdfa_level}})) {
    return Status::Ok();
  }
  // Reached only if no name in the table above matched. Names unknown here as well go on to the
  // base class.
  if (request.NameIs("AFRelationship")) return ConfigAttachment(request);
  if (request.NameIs("PDFAPolicy"))
    return ConfigNamedValue(*this, request, {"Default", "Preserve", "Enforce"}, io.pdfa_policy);
  if (!request.NameIs("FontPaths")) return ConfigurableObject::Config(request);
  // A query returns the current paths and must not fall through to the assignment, which would
  // replace them by the request's value.
  if (request.query) return ReturnConfigText(fonts_.GetFontPaths());
  fonts_.SetFontPaths(request.value);
  return Status::Ok();
}

Status PdfEngineBase::OnError(Status code, std::string_view text) {
  // Handlers of this event have no say in the outcome: Ok is returned regardless.
  Fire(*this, Event::kError, {code.code(), text});
  return Status::Ok();
}

Status PdfEngineBase::OnLog(int level, std::string_view message, std::string_view type) {
  Fire(*this, Event::kLog, {level, message, type});
  return Status::Ok();
}

Status PdfEngineBase::OnSSLStatus(std::string_view message) {
  Fire(*this, Event::kSslStatus, {message});
  return Status::Ok();
}

Status PdfEngineBase::OnSSLServerAuthentication(std::string_view certificate,
                                                std::string_view subject, std::string_view issuer,
                                                std::string_view status, bool& accept) {
  // The host answers by writing to accept. If it does not, the value that the caller put there
  // stands.
  Fire(*this, Event::kSslServerAuthentication,
       {EventBytes{certificate}, subject, issuer, status, &accept});
  return Status::Ok();
}

Status PdfEngineBase::OnChainCertificate(const ChainCertificateInfo& certificate, int& result,
                                         int& details) {
  Fire(*this, Event::kChainCert,
       {EventBytes{certificate.pem}, certificate.subject, certificate.issuer,
        certificate.validation_time, &result, &details});
  return Status::Ok();
}

PdfSignatureHandler& PdfEngineBase::CreateSignatureHandler() {
  // The cast has to be made here: ValidatorSource is a private base, and std::make_unique could
  // not convert to it.
  return CreateHandler<PdfSignatureHandler>(static_cast<ValidatorSource&>(*this));
}

// A document must not be able to choose a handler that cannot do what the document is about to ask.
Status PdfEngineBase::CreateSecurityHandler(std::string_view filter, std::string_view sub_filter,
                                            HandlerUse use, PdfSecurityHandler*& out) {
  using PublicKey = PublicKeySecurityHandler;
  // The use decides first which names count. "Standard" selects the password handler for
  // encryption only; for a signature that name alone selects nothing.
  const bool encrypts = use == HandlerUse::kEncryption;
  if (encrypts && filter == "Standard") {
    out = &CreateHandler<StandardSecurityHandler>();
  } else if (encrypts
                 ? filter == PublicKey::kFilterName || PublicKey::IsPublicKeySubFilter(sub_filter)
                 : sub_filter == PublicKey::kRsaSha1SubFilter) {
    // For signatures this branch is tested before the next one, so kRsaSha1SubFilter leads here
    // even under the signature handler's own filter name.
    out = &CreateHandler<PublicKey>();
  } else if (!encrypts && (filter == PdfSignatureHandler::kFilterName ||
                           PdfSignatureHandler::IsSupportedSubFilter(sub_filter))) {
    out = &CreateSignatureHandler();
  } else {
    // Leaves out unassigned, so callers may use it only after Ok.
    return SetError(error::kUnsupportedSubFilter,
                    Concat("Unsupported SubFilter ", sub_filter, " with filter name ", filter));
  }
  return Status::Ok();
}

}  // namespace vellumark
