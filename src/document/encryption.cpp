// The document's side of encryption: which handler, and when it works on which objects.

#include <utility>

#include "document/document.h"
#include "document/object_pass.h"

namespace vellumark {
namespace {

/// An engine may already have set a handler up for the next encryption while the present one is
/// still needed.
class ScopedSettings {
 public:
  // The exchange installs the given settings and keeps the handler's own in one step, so that an
  // early return in the guarded code still puts them back.
  ScopedSettings(PdfSecurityHandler& handler, const CryptSettings& settings)
      : handler_(handler), previous_(std::exchange(handler.settings(), settings)) {}
  ~ScopedSettings() { handler_.settings() = previous_; }

 private:
  PdfSecurityHandler& handler_;
  CryptSettings previous_;
};

/// Lets a handler see streams as they are stored.
class ScopedNoServices {
 public:
  explicit ScopedNoServices(PdfFile& file) : file_(file), services_(file.services()) {
    file.SetDocumentServices(nullptr);
  }
  ~ScopedNoServices() { file_.SetDocumentServices(services_); }

 private:
  PdfFile& file_;
  PdfDocumentServices* services_;
};

Status ReadCiphers(PdfSecurityHandler& handler, const PdfDictionary& encrypt) {
  PdfDictionary* filters = nullptr;
  VM_TRY(encrypt.GetDictionary("CF", filters));
  if (!filters) {
    // Without CF there are no named crypt filters, so streams and strings both use RC4. The key
    // has 40 bits for kCryptVersion40BitRc4; for other versions a crypt_length of 128 gives 128.
    CryptSettings& settings = handler.settings();
    settings.stream_algorithm = settings.string_algorithm = CryptAlgorithm::kRc4;
    settings.key_bits =
        settings.crypt_version == kCryptVersion40BitRc4 ? 40 : settings.crypt_length;
    return Status::Ok();
  }
  ShortString stream_filter;
  ShortString string_filter;
  // A missing StmF or StrF counts as Identity, the filter that leaves data as it is.
  VM_TRY(encrypt.GetName("StmF", stream_filter, "Identity"));
  VM_TRY(encrypt.GetName("StrF", string_filter, "Identity"));
  VM_TRY(handler.ReadCryptFilterMethods(*filters, stream_filter, string_filter));
  return handler.LoadCryptFilters(*filters, stream_filter, string_filter);
}

Status NoHandler(const PdfDocument& document) {
  return document.SetError(error::kPdfInternal, "Security handler not found.");
}

}  // namespace

// Keeps the address, so the handler must outlive its use here. One that is set after decryption
// does not replace crypt_.key_holder, which goes on decrypting the streams of the input.
void PdfDocument::SetSecurityHandler(PdfSecurityHandler& handler) {
  handler_ = &handler;
  handler_awaits_open_ = !opened_;
  handler.set_document(this);
}

Status PdfDocument::SetDecryptionMode(DecryptionMode mode) {
  // DecryptNow has acted on the mode by then, so a later change would no longer match the state of
  // the streams and of the Encrypt entry.
  if (opened_ && crypt_.decrypted) {
    return SetError(error::kDecryptionModeFixed,
                    "Cannot change decryption mode for opened document.");
  }
  decryption_mode_ = mode;
  return Status::Ok();
}

Status PdfDocument::IsUserPasswordEmpty(bool& empty) const {
  empty = false;
  return handler_ ? handler_->IsUserPasswordEmpty(empty) : Status::Ok();
}

Status PdfDocument::LoadEncryptDictionary(PdfDictionary& encrypt) {
  ShortString filter;
  ShortString sub_filter;
  VM_TRY(encrypt.RequireName("Filter", filter));
  VM_TRY(encrypt.GetName("SubFilter", sub_filter));
  if (!handler_ && callbacks_) {
    VM_TRY(
        callbacks_->CreateSecurityHandler(filter, sub_filter, HandlerUse::kEncryption, handler_));
  }
  if (!handler_) return SetError(error::kPdfInternal, "Invalid security handler.");
  handler_->set_document(this);
  VM_TRY(handler_->ReadEncryptDictionary(encrypt));
  VM_TRY(handler_->LoadEncryptDictionary(encrypt));

  file_->flags().skip_object_streams = true;
  // The status is held and not returned at once, so that the flag is cleared after a failure too.
  const Status status = handler_->PrepareDecryption();
  file_->flags().skip_object_streams = false;
  VM_TRY(status);
  return ReadCiphers(*handler_, encrypt);
}

Status PdfDocument::Decrypt() {
  if (crypt_.decrypted) return Status::Ok();
  // Comes before the loading steps, so that they see decrypted strings.
  VM_TRY(DecryptNow());
  VM_TRY(LoadStructure());
  VM_TRY(LoadSignatures());
  return OnLoaded();
}

Status PdfDocument::DecryptNow() {
  if (!crypt_.encrypted) return SetError(error::kNotEncrypted, "The document is not encrypted.");
  VM_TRY(CheckNotUpdated());
  if (!handler_) return NoHandler(*this);
  ByteString key;
  VM_TRY(handler_->ComputeFileKey(key));

  // A snapshot of who decrypts and how. Later reads go back to it, even if handler_ has been
  // replaced or given other settings for the next encryption.
  crypt_.key_holder = handler_;
  crypt_.settings = handler_->settings();
  VM_TRY(DecryptStrings());
  // Strings are decrypted in every mode, streams here only in kAtOnce. The other modes leave them
  // until they are read, and kKeepEncryption also leaves the Encrypt entry, by which
  // EncryptsOutput decides.
  if (decryption_mode_ == DecryptionMode::kAtOnce) VM_TRY(DecryptStreams());
  if (decryption_mode_ != DecryptionMode::kKeepEncryption) RemoveEncryptEntry();
  // The two flags change only after each step has succeeded, so a failed or interrupted attempt
  // can be made again.
  crypt_.encrypted = false;
  crypt_.decrypted = true;
  return Status::Ok();
}

Status PdfDocument::DecryptObject(PdfObject& object) {
  const ScopedSettings settings(*crypt_.key_holder, crypt_.settings);
  return crypt_.key_holder->DecryptObject(object);
}

// A stream too large to hold is decrypted as it is written; what is read of it stays whole.
std::unique_ptr<StreamPieces> PdfDocument::TransformInPieces(PdfStream& stream) {
  constexpr int64_t kPiecesFrom = 8 * 1024 * 1024;
  // A stream of exactly 8388608 bytes still gives null; one byte more is decrypted in pieces.
  if (stream.GetDataLength() <= kPiecesFrom) return nullptr;
  const ScopedSettings settings(*crypt_.key_holder, crypt_.settings);
  return crypt_.key_holder->DecryptInPieces(stream, interrupted_);
}

std::unique_ptr<PieceDecryption> PdfDocument::DecryptAsRead(PdfStream& stream) {
  const ScopedSettings settings(*crypt_.key_holder, crypt_.settings);
  return crypt_.key_holder->DecryptAsRead(stream);
}

/// Leaves the streams to be decrypted when they are read.
Status PdfDocument::DecryptStrings() {
  PdfSecurityHandler& handler = *crypt_.key_holder;
  // From here on the file turns to this document for streams that are still encrypted. The guard
  // below suspends that while the handler works on stored data, and then restores it.
  file_->SetDocumentServices(this);
  CryptObjects objects;
  VM_TRY(CollectCryptObjects(*file_, PassScope::kStored, objects));
  VM_TRY(handler.PrepareDecryption());

  const ScopedNoServices stored_data(*file_);
  const ScopedSettings settings(handler, crypt_.settings);
  // An attempt that was interrupted has done the first of them.
  for (size_t& done = crypt_.decrypted_strings; done < objects.strings.size(); ++done) {
    // An interrupt before the string at index 5 leaves the count at 5, and the next attempt starts
    // there. This relies on the strings being collected in the same order again, since decrypting
    // one twice would garble it.
    VM_TRY(CheckInterrupt(*this, interrupted_));
    VM_TRY(handler.DecryptObject(*objects.strings[done]));
  }
  // Decrypting takes a Crypt filter out of the dictionary, which works only once.
  for (PdfStream* stream : objects.streams) {
    std::string_view filter;
    VM_TRY(stream->GetFirstFilter(filter));
    if (filter == "Crypt" && !stream->HasInlineData()) VM_TRY(DecryptIntoMemory(handler, *stream));
  }
  return Status::Ok();
}

Status PdfDocument::DecryptStreams() {
  // DecryptStrings sets the services and the end of this method clears them, so null is taken to
  // mean that no stream is left to decrypt. An interrupted call leaves them set and can be
  // repeated.
  if (!file_->services()) return Status::Ok();
  CryptObjects objects;
  VM_TRY(CollectCryptObjects(*file_, PassScope::kStored, objects));
  {
    // The enclosing block ends this guard before the services are cleared below; otherwise its
    // destructor would put them back.
    const ScopedNoServices stored_data(*file_);
    const ScopedSettings settings(*crypt_.key_holder, crypt_.settings);
    for (PdfStream* stream : objects.streams) {
      VM_TRY(CheckInterrupt(*this, interrupted_));
      if (!stream->HasInlineData()) VM_TRY(DecryptIntoMemory(*crypt_.key_holder, *stream));
    }
  }
  file_->SetDocumentServices(nullptr);
  return Status::Ok();
}

void PdfDocument::RemoveEncryptEntry() {
  PdfObject* entry = file_->trailer()->FindEntry("Encrypt");
  // Returning here leaves crypt_.changed alone, so a second call does not count as a change.
  if (!entry) return;
  auto* reference = As<PdfReference>(entry);
  if (reference && reference->IsResolvable()) reference->target()->MarkUnchanged();
  file_->trailer()->RemoveKey("Encrypt");
  crypt_.changed = true;
}

// The streams that are still encrypted in the input go through DecryptObject one at a time, as they
// are written or read, so that a large document is never held in memory whole.
Status PdfDocument::FinishDecryption() {
  if (!crypt_.decrypted) return SetError(error::kPdfInternal, "Document should be decrypted.");
  if (file_->services()) {
    CryptObjects objects;
    VM_TRY(CollectCryptObjects(*file_, PassScope::kStored, objects));
    for (PdfStream* stream : objects.streams) {
      if (!stream->HasInlineData()) MakeLengthDirect(*stream);
    }
  }
  RemoveEncryptEntry();
  // With the Encrypt entry gone there is nothing to keep: this mode makes KeepsEncryption answer
  // false, so that the next encryption writes a new dictionary.
  decryption_mode_ = DecryptionMode::kAtOnce;
  return Status::Ok();
}

Status PdfDocument::Encrypt(std::string_view user_password, std::string_view owner_password) {
  if (IsSigned()) return SetError(error::kCannotEncryptSigned, "Cannot encrypt signed document.");
  if (GetSignatureCount() > 1) {
    return SetError(error::kTooManySignaturesToEncrypt,
                    "Cannot sign and encrypt document with more than one signature.");
  }
  VM_TRY(CheckNotUpdated());
  return EncryptDocument(user_password, owner_password);
}

Status PdfDocument::KeepsEncryption(std::string_view user, std::string_view owner,
                                    bool& keeps) const {
  // The passwords are compared only if the mode, the handler and its settings still match those of
  // the decryption, since a difference in one of them already calls for a new dictionary.
  bool changed = !crypt_.decrypted || decryption_mode_ != DecryptionMode::kKeepEncryption ||
                 handler_ != crypt_.key_holder || handler_->settings() != crypt_.settings;
  if (!changed) VM_TRY(handler_->PasswordsChanged(user, owner, changed));
  keeps = !changed;
  return Status::Ok();
}

Status PdfDocument::EncryptDocument(std::string_view user_password,
                                    std::string_view owner_password) {
  VM_TRY(CheckOpened());
  if (crypt_.encrypted) {
    return SetError(error::kAlreadyEncrypted, "Cannot encrypt encrypted document.");
  }
  if (!handler_) return NoHandler(*this);
  bool keeps = false;
  VM_TRY(KeepsEncryption(user_password, owner_password, keeps));
  if (keeps) return Status::Ok();
  if (crypt_.decrypted) VM_TRY(FinishDecryption());
  // The new key is not the old one: what the input holds under the old key must be plain first.
  VM_TRY(DecryptStreams());

  PdfDictionary& encrypt = PdfDictionary::Create(*file_);
  encrypt.set_lead_text("\r\n");
  encrypt.set_trailing_text("\r\n");
  // PrepareEncryption comes after the passwords are set and before the dictionary is written.
  handler_->SetPasswords(user_password, owner_password);
  VM_TRY(handler_->PrepareEncryption());
  VM_TRY(handler_->WriteEncryptDictionary(encrypt));
  VM_TRY(handler_->WriteCryptFilters(encrypt));

  RemoveEncryptEntry();
  file_->trailer()->SetReference("Encrypt", AddIndirectObject(encrypt).id());
  crypt_.changed = true;
  // The key holder now stands for the output and no longer for the input, which is why
  // DecryptStreams had to finish first.
  crypt_.key_holder = handler_;
  crypt_.settings = handler_->settings();
  return Status::Ok();
}

bool PdfDocument::EncryptsOutput() const {
  // Neither test is enough alone: after decryption in kAtOnce the key holder stays set though the
  // entry is gone, and a document not yet decrypted has the entry but no key holder.
  return crypt_.key_holder && file_->trailer()->HasKey("Encrypt");
}

Status PdfDocument::EncryptionFor(ObjectId id, std::unique_ptr<PieceEncryption>& out) {
  // A null result with an Ok status tells the caller to write the object plain.
  out = nullptr;
  if (!EncryptsOutput()) return Status::Ok();
  const ScopedSettings settings(*crypt_.key_holder, crypt_.settings);
  return crypt_.key_holder->EncryptAsWritten(id, out);
}

Status PdfDocument::WriteRevision(PdfDataStream& out, SaveMode mode) {
  if (settings_.assembly_options & kAssemblyHybridPair) file_->flags().hybrid_update_pair = true;
  file_->set_written_stream_form(this);
  if (EncryptsOutput()) {
    // An edit may have replaced the metadata stream.
    VM_TRY(crypt_.key_holder->PrepareDecryption());
    const ScopedSettings settings(*crypt_.key_holder, crypt_.settings);
    // Declared after the settings guard, so it is destroyed while those settings are still in
    // place; both last until Save has returned.
    ScopedEncryption encryption(*file_, *crypt_.key_holder, interrupted_);
    VM_TRY(encryption.Apply(mode));
    VM_TRY(file_->Save(out, mode));
  } else {
    VM_TRY(file_->Save(out, mode));
  }
  // A target that held a longer file would otherwise keep the old tail after the new end.
  return out.Truncate();
}

}  // namespace vellumark
