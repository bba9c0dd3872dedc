#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "document/dss.h"
#include "document/embedded_file.h"
#include "document/legal_attestation.h"
#include "document/pages.h"
#include "document/requirements.h"
#include "document/signature_dictionary.h"
#include "document/signature_field.h"
#include "document/working_copy.h"
#include "security/document_callbacks.h"
#include "security/secured_document.h"

namespace vellumark {

/// When the objects of an encrypted document are decrypted, and whether a save keeps the key.
enum class DecryptionMode {
  /// Everything is decrypted at once, and saved without encryption.
  kAtOnce = 1,
  /// The same, but a stream is decrypted when it is read.
  kStreamsOnDemand = 2,
  /// As before, but a save encrypts with the key that the file came with. Only this can be signed.
  kKeepEncryption = 3,
};

/// The bits of the AssemblyOptions setting.
inline constexpr int kAssemblyFormResources = 1;
inline constexpr int kAssemblyLocalDates = 2;
inline constexpr int kAssemblyHybridPair = 4;

/// What an engine sets, and what lasts from one document to the next.
struct DocumentSettings {
  bool dates_with_offset() const { return assembly_options & kAssemblyLocalDates; }

  /// The folder for working copies; they stay in memory while it is empty.
  ByteString temp_path;
  ByteString attached_data_key = "Orlenwick.HalvornPDF.AttachedData";
  int assembly_options = 0;
  bool compress_streams = false;
  /// Written with a certification signature.
  std::optional<LegalAttestationRecord> legal_attestation;
};

/// A PDF document: its pages, attachments and signatures, its encryption, and the saving of all
/// changes to them. An engine keeps one for life and opens one file after another in it. Pointers
/// into the document last until the next Open or Reset.
class PdfDocument : public OwnedObject,
                    public SecuredDocument,
                    private PdfDocumentServices,
                    protected WrittenStreamForm {
 public:
  explicit PdfDocument(ConfigurableObject* owner = nullptr);
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;
  ~PdfDocument() override;

  DocumentSettings& settings() { return settings_; }
  bool compress_streams() const override { return settings_.compress_streams; }
  /// Borrowed. Without callbacks no handler can be found for what a file holds.
  void SetCallbacks(DocumentCallbacks& callbacks) { callbacks_ = &callbacks; }
  DocumentCallbacks* callbacks() const { return callbacks_; }

  // Opening and saving

  /// Drops all that the previous document left. An input at position 0 that knows its size is read
  /// in place and must stay open; any other is copied. An encrypted document is complete only after
  /// Decrypt; `decrypt_at_once` tries that now if its structure cannot be read otherwise.
  Status Open(PdfDataStream& input, bool decrypt_at_once = false);
  /// Drops signatures, attachments and temporary files. The pages, the security handler and the
  /// captured data stay readable.
  void Close();
  /// Closes, resets the security handler and lets it go, and restores the settings.
  void Reset();
  bool IsOpened() const { return opened_; }
  /// Stops the encryption or decryption that is running, or the next one, with kInterrupted.
  void Interrupt() { interrupted_ = true; }
  void ClearInterrupt() { interrupted_ = false; }

  /// Writes the document with its changes. `out` must not be the input, and for signing must be
  /// readable and seekable. A document that holds or gets a signature is extended by one update for
  /// each; any other is written anew, as is one whose encryption changed. An unsigned one is also
  /// written anew before signing if its file has the flag needs_full_rewrite.
  ///
  /// A save can be repeated, whether it failed or not; the last signature is then made again.
  /// Revisions written on the way go to the folder temp_path, else to `folder`, else to memory: an
  /// engine that writes a file names the folder of that file, so that a large document is not held
  /// in memory.
  Status Save(PdfDataStream& out, std::string_view folder = {});

  // Objects

  PdfFile& file() override { return *file_; }
  Status GetCatalog(PdfDictionary*& out) override;
  /// As GetCatalog, with kBadInfoDictionary.
  Status GetInfo(PdfDictionary*& out);
  Status GetDocumentId(PdfArray*& out) override;
  PdfIndirectObject& AddIndirectObject(PdfObject& value) override;
  /// The name that the next new object would take, for an object that something other than the
  /// file writes at the save (ObjectsWrittenOnSave): no object added later takes it.
  ObjectId ReserveObjectNumber();
  /// Whether the save encrypts what it writes.
  bool EncryptsOutput() const;
  /// Whether the catalog names no page templates.
  Status CheckNoTemplates(bool& none);

  bool linearized() const { return loaded_.linearized; }
  /// Every page. The tree is walked when first asked for; a walk that fails keeps the pages
  /// before the failure.
  const std::vector<PageRecord>& pages() const;
  /// Reads the boxes and rotation of a page again, after its dictionary changed them.
  Status RereadPage(int index);
  /// The number of pages, from the root's Count while no caller has needed the whole tree.
  int GetPageCount() const;
  /// The record of one page, walking the tree only as far as that page; null past the last.
  Status GetPage(int index, const PageRecord*& out) const;
  /// The place of the page of that object number, walking only as far as it.
  Status FindPageIndex(ObjectId id, std::optional<int>& out) const;
  /// The dictionaries of the pages that have Annots, in page order, without making the records of
  /// the others.
  Status CollectAnnotatedPages(PointerList<PdfDictionary>& out) const {
    return loaded_.pages.CollectAnnotatedPages(out);
  }
  /// As the other, where a page whose Annots a skim can tell stays unread.
  Status CollectAnnotatedPages(AnnotatedPages& out) const {
    return loaded_.pages.CollectAnnotatedPages(out);
  }
  /// With this set before Open, the page tree is walked only as callers need its pages, and a
  /// tree that cannot be walked no longer fails the open. A signature needs few pages.
  void SetPagesOnDemand(bool on_demand) { pages_on_demand_ = on_demand; }
  const std::vector<RequirementList>& requirements() const { return loaded_.requirements; }
  /// As it was when the signatures were loaded.
  const DssData& dss() const { return loaded_.dss; }

  // Attachments. The records are made anew when a save reloads the document.

  const OwnedList<EmbeddedFile>& attachments() const { return loaded_.attachments; }
  EmbeddedFile& AddAttachment(EmbeddedFile attachment);
  Status RemoveAttachment(int index);
  /// Where the attachments capture their files (EmbeddedFile::CaptureFile), until Close: a
  /// capture that a stream of the document reads stays while the stream does, though a reload
  /// drops the attachment.
  CaptureSpool& capture_spool() { return capture_spool_; }
  /// Whether the streams that the document adds, such as those of new attachments, are stored
  /// deflated; a conversion may ask for plain ones.
  virtual bool deflates_added_streams() const { return true; }

  // Signatures: those of the file in the order of their places in it, then the new ones.

  int GetSignatureCount() const { return static_cast<int>(loaded_.signatures.size()); }
  /// Null for an index out of range.
  SignatureDictionary* GetSignature(int index) const;
  bool HasSignatures() const { return !loaded_.signatures.empty(); }
  /// Whether one of them is in the file.
  bool IsSigned() const;
  /// Queues a signature for the next save, and binds it and its handler to this document.
  SignatureDictionary& AddSignature(SignatureDictionary signature);
  /// Takes a signature off the list; the next save takes it out of the form.
  Status QueueUnsign(int index, UnsignKind kind);

  /// The signature fields without a value.
  int GetSignatureFieldCount() const { return static_cast<int>(loaded_.unsigned_fields.size()); }
  Status GetSignatureField(int index, const SignatureField*& out) const;
  /// Makes a new signature fill that field.
  Status ApplySignatureField(int index, SignatureDictionary& signature) const;

  /// A value was replaced in place, and the document takes no other change.
  bool signature_updated() const { return loaded_.signature_updated; }

  // Signing outside the library

  /// Signs for the handler of the signature being made. If that handler waits for a signature value
  /// from outside, this captures the data and gives kDeferredPlaceholder.
  Status SignData(const Certificate& certificate, std::string_view data, std::string_view hash_name,
                  bool use_pss, ByteString& signature);
  static constexpr std::string_view kDeferredPlaceholder =
      "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF";
  void SetPendingSignatureData(std::string_view data) { loaded_.captured_sign_data = data; }
  const ByteString& captured_sign_data() const { return loaded_.captured_sign_data; }
  /// With a value, the next save does nothing but complete the signature that waits for it.
  void SetRemoteSignatureValue(std::string_view value) { loaded_.remote_signature_value = value; }
  SignatureDictionary* FindDeferredSignature() const;

  // Encryption

  /// The file is encrypted, and Decrypt has not succeeded yet.
  bool IsEncrypted() const { return crypt_.encrypted; }
  bool IsDecrypted() const { return crypt_.decrypted; }
  PdfSecurityHandler* GetSecurityHandler() const { return handler_; }
  /// Borrowed: the handler for the next Encrypt or, on a closed document, for the next Open.
  void SetSecurityHandler(PdfSecurityHandler& handler);
  DecryptionMode GetDecryptionMode() const { return decryption_mode_; }
  Status SetDecryptionMode(DecryptionMode mode);
  Status IsUserPasswordEmpty(bool& empty) const;

  /// Decrypts with the handler's password or certificate and loads the rest of the document. A key
  /// that does not fit changes nothing.
  Status Decrypt();
  /// Gives up the file's encryption, as if the mode had been kAtOnce. What is left encrypted in the
  /// input is decrypted whenever it is read or written.
  Status FinishDecryption();
  /// Has every later save encrypted by the security handler. A document that kept its encryption
  /// stays as it is if handler, algorithm and passwords are the same; to change anything else, such
  /// as the permissions, call FinishDecryption first.
  Status EncryptDocument(std::string_view user_password, std::string_view owner_password);
  /// The same after checking that this breaks no signature.
  Status Encrypt(std::string_view user_password, std::string_view owner_password);

 protected:
  /// Runs at the end of every Open and Decrypt.
  virtual Status OnLoaded() { return Status::Ok(); }
  /// For a document kind that adds pages to the page tree.
  std::vector<PageRecord>& page_records();

 private:
  friend class FieldPreparation;
  friend class SignatureDictionary;
  friend class SignatureLoader;

  /// All that belongs to one document.
  struct Loaded {
    bool linearized = false;
    int last_object_number = 0;
    /// Mutable: walked as far as const readers need.
    mutable PageList pages;
    std::vector<RequirementList> requirements;
    OwnedList<EmbeddedFile> attachments;
    OwnedList<EmbeddedFile> removed_attachments;

    OwnedList<SignatureDictionary> signatures;
    /// The file holds a signature that could not be read, and that a rewrite would break.
    bool skipped_signature = false;
    /// The newest signature is only in the output of a save, not in the working copy.
    SignatureDictionary* signed_in_output = nullptr;
    std::vector<UnsignEntry> unsign_queue;
    std::vector<SignatureField> unsigned_fields;
    StringArray field_names;
    DssData dss;
    bool signature_updated = false;
    bool validation_data_added = false;
    ByteString captured_sign_data;
    ByteString remote_signature_value;
  };

  /// Once a document is decrypted, all strings and all stream data in memory are plain. Data that
  /// still lies in the input is encrypted exactly while the file has document services. Encrypting
  /// happens only for the length of a write.
  struct CryptState {
    bool encrypted = false;
    bool decrypted = false;
    /// The trailer's Encrypt entry is not the input's, so no update can build on the input.
    bool changed = false;
    /// The handler and the settings that the Encrypt entry stands for.
    PdfSecurityHandler* key_holder = nullptr;
    CryptSettings settings;
    size_t decrypted_strings = 0;
  };

  // document.cpp
  void Forget();
  Status Load(PdfDataStream& input, bool decrypt_at_once);
  Status LoadStructure();
  Status CheckOpened() const;
  Status CheckNotUpdated() const;
  SignatureDictionary* FirstPendingSignature() const;

  // signature_loader.cpp
  Status LoadSignatures();

  // encryption.cpp
  Status EncryptionFor(ObjectId id, std::unique_ptr<PieceEncryption>& out) override;
  /// What is written on save is written as its maker holds it, but where an editor of the content
  /// says otherwise.
  bool WritesContentDecoded() const override { return false; }
  Status DecryptObject(PdfObject& object) override;
  std::unique_ptr<StreamPieces> TransformInPieces(PdfStream& stream) override;
  std::unique_ptr<PieceDecryption> DecryptAsRead(PdfStream& stream) override;
  Status LoadEncryptDictionary(PdfDictionary& encrypt);
  Status DecryptNow();
  Status DecryptStrings();
  Status DecryptStreams();
  Status KeepsEncryption(std::string_view user, std::string_view owner, bool& keeps) const;
  void RemoveEncryptEntry();
  Status WriteRevision(PdfDataStream& out, SaveMode mode);

  // save.cpp
  enum class SavePath {
    kDeferredSignature,
    kUpdatedSignature,
    kStillEncrypted,
    kRevision,
    kSignatures
  };
  struct SavePlan {
    SaveMode mode = SaveMode::kIncremental;
    std::optional<SaveMode> first_commit;
  };
  SavePath ChooseSavePath() const;
  SavePlan PlanRevisions(bool signing, bool attachments_changed) const;
  Status CheckCanSign();
  Status SaveStillEncrypted(PdfDataStream& out);
  Status WriteSignatures(PdfDataStream& out, SaveMode mode, std::string_view folder);
  Status WriteSignedRevision(SignatureDictionary& signature, PdfDataStream& out, SaveMode mode);
  Status CommitRevision(SaveMode mode, std::string_view folder);
  Status ReloadFrom(std::unique_ptr<WorkingCopy> saved);
  Status RebindAfterReload();
  Status CopyInput(PdfDataStream& out);
  Status CompleteDeferredSignature(PdfDataStream& out);
  Status ReplaceUpdatedSignature(PdfDataStream& out);

  DocumentSettings settings_;
  DecryptionMode decryption_mode_ = DecryptionMode::kAtOnce;
  DocumentCallbacks* callbacks_ = nullptr;
  PdfSecurityHandler* handler_ = nullptr;
  bool handler_awaits_open_ = false;
  bool pages_on_demand_ = false;
  bool opened_ = false;
  bool interrupted_ = false;
  std::unique_ptr<WorkingCopy> working_copy_;
  CaptureSpool capture_spool_;
  std::unique_ptr<PdfFile> file_;
  Loaded loaded_;
  CryptState crypt_;
};

}  // namespace vellumark
