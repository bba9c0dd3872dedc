#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "components/errors.h"
#include "components/event_sink.h"
#include "components/pdf_engine/attachment_record.h"
#include "components/pdf_engine/engine_downloader.h"
#include "components/pdf_engine/settings.h"
#include "core/file_system.h"
#include "fonts/font_library.h"
#include "net/socket_host.h"
#include "security/standard_handler.h"
#include "signatures/records.h"
#include "signatures/signature_handler.h"

namespace vellumark {

/// An input as it stood when it was read: its bytes, or a file's name, size and times. A host's
/// stream can change unseen, so it has none.
struct InputIdentity {
  std::shared_ptr<const ByteString> data;
  ByteString file;
  int64_t file_size = 0;
  std::optional<FileTimes> file_times;

  bool SameAs(const InputIdentity& other) const {
    return data == other.data && file == other.file && file_size == other.file_size &&
           (!file_times ||
            (other.file_times && file_times->modified == other.file_times->modified));
  }
};

/// What an engine has found in the document that it opened last. It stays readable after the close.
struct DocumentRecords {
  std::deque<AttachmentRecord> attachments;
  /// The signatures, then the empty signature fields.
  ObjectArray<SignatureRecord> signatures;
  ObjectArray<TimestampRecord> timestamps;
  CertificateList certificates;
  /// By DER.
  HashMap<ByteString, int> certificate_indexes;
  /// The document security store, and every CRL and OCSP response of the document.
  RevocationInfoArchive dss;
  RevocationInfoArchive revocation;
  /// What each item of `revocation` says, in its order.
  std::vector<RevocationRecord> revocations;
  /// Where each revision of the file ends. Listing them reads the whole file, so it waits until
  /// someone asks; after the close, `revisions_input` says what to read again.
  std::optional<std::vector<int64_t>> revision_offsets;
  std::optional<InputIdentity> revisions_input;
};

/// The engine that all PDF components share. A method that needs the document works on the open
/// one. If none is open, it opens the input, does its work, saves if that succeeded, and closes.
class PdfEngineBase : public ConfigurableObject,
                      public SocketHostUser,
                      private EngineCallbacks,
                      private DocumentCallbacks,
                      private ValidatorSource {
 public:
  /// Makes the one document that an engine keeps for life, of the kind that the engine works on.
  using DocumentFactory = std::function<std::unique_ptr<PdfDocument>(ConfigurableObject& owner)>;
  template <std::derived_from<PdfDocument> Document>
  static DocumentFactory MakeDocument() {
    return [](ConfigurableObject& owner) { return std::make_unique<Document>(&owner); };
  }

  /// Without a factory the document is a plain PdfDocument.
  explicit PdfEngineBase(const DocumentFactory& make_document = {});
  ~PdfEngineBase() override;
  PdfEngineBase(const PdfEngineBase&) = delete;
  PdfEngineBase& operator=(const PdfEngineBase&) = delete;

  EngineSettings& settings() { return settings_; }
  DocumentRecords& records() { return records_; }
  /// The open document's revision ends, else those of the one that the last method read, which
  /// stay until the next input or CLOSE. Without either there is nothing to answer.
  Status GetRevisionOffsets(std::vector<int64_t>& out);
  /// The downloads of time-stamps, revocation data and trusted lists wait through the host.
  void UseSocketHost(SocketHost* host) override { downloader_.UseSocketHost(host); }
  /// Borrowed. Without a transport, every download fails as it does in offline mode.
  void set_downloader(PkiDownloader* downloader) { downloader_.set_transport(downloader); }

  // engine_base.cpp

  /// Closes without saving, and restores the defaults.
  virtual void Reset();
  /// Stops the method that is running; the next one starts with StartMethod.
  Status Interrupt() override;
  /// Readies the engine for a method that the host calls: no interrupt, and the whole allowance
  /// of inflating for the document's streams, which one method's work may use up for itself alone.
  void StartMethod();
  Status Config(const ConfigRequest& request) override;

  // document_io.cpp

  Status Open();
  bool IsOpened() const { return document_->IsOpened(); }
  /// A blank page of 612 by 792 points, or of the default page size where that is not 0.
  Status CreateNew();
  /// After a failure the document is still open, so that the host can try again.
  Status Close();
  Status IsSigned(bool& result);
  Status GetSignedVersion(int index);
  /// The page property of GetPagePropertyByName, on the open document or around one.
  Status GetPageProperty(int page, std::string_view name, ByteString& value);

  // encryption.cpp

  Status Encrypt();
  /// Also removes all signatures, which the rewritten file would break.
  Status Decrypt();
  Status IsEncrypted(bool& result);
  /// Those of the open document if it is encrypted, else the setting.
  int GetPermissions() const;
  Status SetPermissions(int mask);

  // attachments.cpp

  Status AddAttachment(std::string_view file_name, std::string_view description);
  Status RemoveAttachment(int index);
  /// To the file, else to the record's output stream, else into the record's data.
  Status SaveAttachment(int index, std::string_view file_name);

  // signing.cpp

  Status Sign();
  /// Adds long-term validation data to a signature, and a document time-stamp if there is a server.
  Status Update();
  Status AddTimestamp();
  /// A negative index removes all signatures.
  Status Unsign(int index, int kind);

  // widget.cpp

  Status SetWidgetProperty(std::string_view name, std::string_view value);
  Status GetWidgetProperty(int index, std::string_view name, ByteString& value);

  // verification.cpp

  /// Bad signatures are no failure: the verdicts are in the records.
  Status Verify();

  // attachments.cpp

  /// Removes from the document the attachments that no record lists any more, which lets their
  /// captured bytes go: a host that lowers the count gives back their room then, not at the save.
  Status DropUnlistedAttachments();

 protected:
  PdfDocument& document() { return *document_; }
  const PdfDocument& document() const { return *document_; }
  FontLibrary& fonts() { return fonts_; }
  Status IndexOutOfBounds() { return SetError(error::kIndexOutOfBounds, "Index out of bounds."); }

  /// The fallback font, or one that stands in for it on a system without it.
  Status ResolveFallbackFont(std::shared_ptr<const FontFile>& out);

  /// Whether the open document has changes that `close` is to save. Every operation that changes
  /// the document calls SetModified.
  bool modified() const { return modified_; }
  void SetModified() { modified_ = true; }

  // The hooks of an engine kind. The base does nothing in them, and its own work around them stays
  // the same whatever an engine does there.

  /// A property of an open document's page: its size, rotation, crop and media box. An engine
  /// kind that answers more falls back to this one.
  virtual Status GetPagePropertyByName(int page, std::string_view name, ByteString& out);
  /// Asked by `close` when SaveChanges leaves the choice to the engine.
  virtual bool HasChanges() { return modified_; }
  /// After `open` has read the document, its attachments and its signatures, and before
  /// DocumentInfo. A failure closes the document again, unless KeepsDocumentAfter says otherwise,
  /// and is the result of `open`.
  virtual Status OnDocumentOpened() { return Status::Ok(); }
  /// Whether a document whose OnDocumentOpened failed with `status` stays open: it is read whole
  /// and only the engine's own view of it stopped short.
  virtual bool KeepsDocumentAfter(Status status) const {
    (void)status;
    return false;
  }
  /// Before the document is written, with the state that the engine holds apart from the objects.
  /// A failure stops the save and is its result.
  virtual Status BeforeSave() { return Status::Ok(); }
  /// After the document is closed, whether it was saved or not; also at a reset and before the
  /// next document is opened or created.
  virtual void OnDocumentClosed() {}
  /// After an editing engine has put a page into the page tree at `index` of the page list.
  virtual Status OnPageAdded(const PageRecord& page, int index) {
    (void)page, (void)index;
    return Status::Ok();
  }
  /// Raises DocumentInfo once a document is open, with what the engine's event carries of the
  /// page count and the number of signatures: both, unless the engine says otherwise.
  /// Whether the page tree is walked only as far as the engine's work needs, rather than at open.
  virtual bool ReadsPagesOnDemand() const { return false; }
  virtual void FireDocumentInfo(int page_count, int signature_count) {
    Fire(*this, Event::kDocumentInfo, {page_count, signature_count});
  }

  /// Refuses a change that a certification allowing none forbids: all but validation data and
  /// document time-stamps.
  Status CheckCertificationAllowsChanges();
  /// That, and refuses a change of a field that an applied signature locks, by full name, or of
  /// anything under a lock that allows no change.
  Status CheckLocksAllowChanges(const StringArray& changed_fields);

 private:
  enum class Save { kNever, kOnSuccess };

  Status OnError(Status code, std::string_view text) override;
  Status OnLog(int level, std::string_view message, std::string_view type) override;
  Status OnSSLStatus(std::string_view message) override;
  Status OnSSLServerAuthentication(std::string_view certificate, std::string_view subject,
                                   std::string_view issuer, std::string_view status,
                                   bool& accept) override;
  Status OnRecipientLookup(const CertificateId& recipient, std::string_view algorithm) override;
  Status OnChainCertificate(const ChainCertificateInfo& certificate, int& result,
                            int& details) override;
  Status CreateSecurityHandler(std::string_view filter, std::string_view sub_filter, HandlerUse use,
                               PdfSecurityHandler*& out) override;
  CertValidator& PrepareChainValidator() override;

  template <typename Handler, typename... Arguments>
  Handler& CreateHandler(Arguments&&... arguments) {
    auto handler = std::make_unique<Handler>(this, std::forward<Arguments>(arguments)...);
    Handler& created = *handler;
    handlers_.push_back(std::move(handler));
    created.set_document(document_.get());
    if constexpr (std::derived_from<Handler, PublicKeySecurityHandler>)
      created.SetEngineCallbacks(this);
    return created;
  }
  PdfSignatureHandler& CreateSignatureHandler();
  Status ConfigAttachment(const ConfigRequest& request);

  Status WithDocument(Save save, const std::function<Status()>& work);
  Status ApplyDefaultPageSize(int index, double width, double height);
  void ForgetDocument();
  Status OpenInput();
  Status LoadDocument(bool decrypt_at_once);
  Status NoteRevisions(const std::optional<InputIdentity>& input);
  Status AfterOpen();
  Status SaveDocument();
  Status CloseDocument();
  Status CheckDocumentSigned();

  Status PrepareDecryption();
  Status AskForPassword(StandardSecurityHandler& handler);
  Status HasEncryptionChanged(bool& changed);
  Status CreateEncryptionHandler();
  Status EncryptOnSave();

  void LoadAttachmentRecords();
  Status SyncAttachments();
  /// Has a new attachment that names a file take that file's bytes now.
  Status CaptureSource(EmbeddedFile& file);

  Status SignDocument();
  Status CompleteRemoteSignature();
  Status UpdateSignature();
  Status ApplySignatureSettings(PdfSignatureHandler& handler);
  Status ApplySignaturePolicy(PdfSignatureHandler& handler);
  Status SetUpTimestampClient(PdfSignatureHandler& handler, std::string_view url);
  Status FillSignatureDictionary(SignatureDictionary& signature);
  Status PrepareWidget(SignatureDictionary& signature);
  Status ChooseFont(SignatureDictionary& signature);

  Status BuildSignatureRecords();
  void FillSignatureRecord(SignatureRecord& record, PublicKeySecurityHandler& handler, int index);
  void AddTimestampRecord(const TimestampToken& token, SignatureRecord& record, int index);
  int AddDocumentCertificate(const Certificate& certificate);
  void AddDocumentCertificates(const ObjectArray<Certificate>& certificates);
  Status VerifySignature(int index);
  void ConfigureValidator(int policy);
  void PrepareValidator(PublicKeySecurityHandler& handler);
  Status VerifyTimestamps(const PdfSignatureHandler& handler, int index, DateTime asked,
                          DateTime& earliest);
  Status VerifyTimestamp(const PdfSignatureHandler& handler, const TimestampToken& token,
                         TimestampRecord& record, DateTime asked, DateTime& earliest);
  bool MayStamp(const Certificate& certificate) const;

  EngineSettings settings_;
  DocumentRecords records_;
  FontLibrary fonts_;
  EngineDownloader downloader_;
  CertValidator validator_;

  /// An input that could not be loaded, and what that gave. The next method on the same input
  /// gives the same again rather than reading it all over: a hostile file costs its work once.
  struct FailedLoad {
    InputIdentity input;
    Status status;
    ByteString text;
  };
  std::optional<InputIdentity> DescribeInput() const;
  std::optional<FailedLoad> failed_load_;

  PdfDataStream input_;
  /// Keeps the bytes that input_ reads.
  std::shared_ptr<const ByteString> input_data_;
  bool close_input_ = false;
  bool modified_ = false;
  bool encrypt_on_save_ = false;
  /// The document refers to the handlers, and they to the signers.
  CertificateList signers_;
  OwnedList<PdfSecurityHandler> handlers_;
  std::unique_ptr<PdfDocument> document_;
};

}  // namespace vellumark
