// Finds the signatures and the empty signature fields of a document.

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>

#include "core/string_util.h"
#include "crypto/random/random_source.h"
#include "document/document.h"
#include "document/failures.h"
#include "document/form.h"
#include "document/object_graph.h"
#include "document/text_entries.h"
#include "pdf/date.h"
#include "pdf/numbers.h"
#include "pdf/text_string.h"

namespace vellumark {
namespace {

constexpr int kLogVerbose = 2;
/// Bits 1 to 9 of the Ff of a seed value dictionary, and ReadOnly, Required and NoExport of a
/// field.
constexpr int kSeedFlags = 0x1FF;
constexpr int kFieldFlags = 7;

/// The dump of a signature dictionary for a log line. Its Contents, tens of kilobytes of hex
/// digits, shows its first 64 and its length.
ByteString DumpSignature(PdfDictionary& signature) {
  constexpr size_t kShownDigits = 64;
  ByteString dump = signature.Dump();
  auto* contents = As<PdfString>(signature.FindEntry("Contents"));
  if (!contents) return dump;
  // The text includes the brackets of the string. Up to 66 characters, which is 64 digits and two
  // brackets, the dump is left whole; a text of 16386 characters shows the opening bracket, 64
  // digits and the count 16386.
  const ByteString text = contents->Text();
  // The bracket that opens the string, and as many digits as are shown.
  if (text.size() <= kShownDigits + 2) return dump;
  const size_t at = dump.view().find(text.view());
  // The text is cut only where the dump holds it verbatim; otherwise the full dump is returned.
  if (at == std::string_view::npos) return dump;
  return Concat(dump.view().substr(0, at), text.view().substr(0, kShownDigits + 1), "... (",
                text.size(), " characters)", dump.view().substr(at + text.size()));
}

Status BadSignatureInfo(const SignatureDictionary& signature) {
  return signature.SetError(error::kBadSignatureInfo, "Invalid signature information.");
}

// A missing rectangle does not make a widget invisible by itself, but a missing appearance does.
// With an appearance, a rectangle such as 0 0 0 0 counts as invisible, and so does one that is
// flat in a single direction.
bool IsInvisible(const PdfDictionary& widget, const std::optional<PdfRectangle>& rect) {
  constexpr double kSmallest = 1e-5;
  return !widget.Find<PdfDictionary>("AP") ||
         (rect && (rect->width() < kSmallest || rect->height() < kSmallest));
}

Status ReadSignatureReferences(const PdfDictionary& value, SignatureDictionary& signature) {
  PdfArray* array = nullptr;
  VM_TRY(value.GetArray("Reference", array));
  // A signature without a Reference array is an ordinary one: the loop does not run and the list
  // stays empty.
  for (int i = 0; array && i < array->Count(); ++i) {
    PdfDictionary* item = nullptr;
    VM_TRY(array->GetItem(i, item));
    if (!item) return BadSignatureInfo(signature);
    SignatureReference& reference = signature.references.emplace_back();
    VM_TRY(reference.Read(*item));
    // The last reference wins, both for the digest method and, among DocMDP references, for the
    // permission.
    signature.reference_digest_method = reference.digest_method;
    if (reference.transform_method == TransformMethod::kDocMdp) {
      signature.doc_mdp_permission = LockPermissionFromP(reference.permissions);
    }
  }
  return Status::Ok();
}

// The first reference decides, except that a leading FieldMDP gives way to a DocMDP further on:
// FieldMDP alone makes an approval, FieldMDP followed by DocMDP a certification. A leading UR3
// means usage rights, whatever follows it.
ReferenceKind KindOf(const SignatureDictionary& signature) {
  if (signature.references.empty()) return ReferenceKind::kApproval;
  switch (signature.references.front().transform_method) {
    case TransformMethod::kDocMdp:
    case TransformMethod::kFieldMdp:
      return signature.HasDocMdpReference() ? ReferenceKind::kCertification
                                            : ReferenceKind::kApproval;
    case TransformMethod::kUr:
    case TransformMethod::kUr3:
      return ReferenceKind::kUsageRights;
    case TransformMethod::kIdentity:
      return ReferenceKind::kIdentity;
    case TransformMethod::kOther:
      break;
  }
  return ReferenceKind::kOther;
}

// Called for approvals only, a kind that KindOf gives to a leading FieldMDP just when no DocMDP
// reference is present. Action and fields come from the signed reference, the last one if there
// are several, but the permission comes from the Lock dictionary of the field.
void TakeFieldLock(const PdfDictionary* field, SignatureDictionary& signature) {
  for (const SignatureReference& reference : signature.references) {
    if (reference.transform_method != TransformMethod::kFieldMdp) continue;
    signature.field_lock_only = true;
    signature.lock_data = reference.data_object;
    signature.lock_action = reference.action;
    signature.lock_fields = reference.fields;
  }
  const auto* lock = field ? field->Find<PdfDictionary>("Lock") : nullptr;
  if (lock && signature.field_lock_only) {
    // A Lock without P is read as 3. ReadLock differs: for an unsigned field it leaves the
    // permission absent.
    signature.lock_permission = LockPermissionFromP(lock->FindInteger("P", 3));
  }
}

/// An offset or a length of a ByteRange, rounded half away from zero, in 64 bits: a signed file
/// may hold 2 GiB and more. -1 for an item that is no number, or one too large for any file.
int64_t RangeNumberAt(const PdfArray& array, int index) {
  const auto* number = As<PdfNumber>(array.GetItemPointer(index));
  if (!number) return -1;
  // Whole numbers are parsed as 64-bit integers because a double is exact only up to 2^53. A
  // number with a point goes through a double, so 1006.5 becomes 1007.
  if (number->raw_text().find('.') == std::string_view::npos) {
    return PdfHelpers::ParseLongInteger(number->raw_text()).value_or(-1);
  }
  const double value = number->GetValue();
  // The bound keeps the rounded value well inside 64 bits, and it also turns away a value that is
  // not a number, since that comparison is false.
  return std::fabs(value) < 0x1p62 ? PdfHelpers::RoundToInt(value) : -1;
}

// The items 0 1000 1006 500 become the pairs (0, 1000) and (1006, 500). A negative number, which
// includes the -1 of an unreadable item, rejects the whole signature. The number of pairs is not
// tested here; the coverage check does that later.
Status ReadByteRanges(const PdfArray& array, SignatureDictionary& signature) {
  for (int i = 0; i < array.Count(); i += 2) {
    const ByteRange range{RangeNumberAt(array, i), RangeNumberAt(array, i + 1)};
    if (range.offset < 0 || range.length < 0) return BadSignatureInfo(signature);
    signature.byte_ranges.push_back(range);
  }
  return Status::Ok();
}

Status ReadTexts(const PdfDictionary& value, SignatureDictionary& signature) {
  ByteString time;
  VM_TRY(DocumentHelpers::GetText(value, "Name", signature.signer_name));
  VM_TRY(DocumentHelpers::GetText(value, "M", time));
  // A date that cannot be parsed does not cost the document its signature, so this failure is
  // dropped while those of the texts are returned.
  PdfHelpers::ParsePdfDate(time, signature.signing_time, nullptr).Ignore();
  VM_TRY(DocumentHelpers::GetText(value, "Location", signature.location));
  VM_TRY(DocumentHelpers::GetText(value, "Reason", signature.reason));
  VM_TRY(DocumentHelpers::GetText(value, "ContactInfo", signature.contact_info));
  return value.GetString(signature.document->settings().attached_data_key, signature.attached_data);
}

/// The names, or the strings, among the items of an array.
template <typename T>
StringArray ListItems(const PdfDictionary& dictionary, std::string_view key) {
  StringArray items;
  const auto* array = dictionary.Find<PdfArray>(key);
  for (int i = 0; array && i < array->Count(); ++i) {
    const T* item = array->Find<T>(i);
    // Items of another type are passed over, so the list can be shorter than the array and its
    // positions need not match.
    if (!item) continue;
    if constexpr (T::kKind == PdfKind::kName) {
      items.Append(item->GetText());
    } else {
      items.Append(PdfHelpers::FromPdfTextString(item->GetValue()));
    }
  }
  return items;
}

Status ReadSeedValues(const PdfDictionary& dictionary, SeedValues& seed) {
  seed.flags = dictionary.FindInteger("Ff") & kSeedFlags;
  seed.filter = dictionary.FindName("Filter");
  seed.sub_filters = ListItems<PdfName>(dictionary, "SubFilter");
  const StringArray known_digests = {"SHA1", "SHA256", "SHA384", "SHA512", "RIPEMD160"};
  for (const std::string_view name : ListItems<PdfName>(dictionary, "DigestMethod")) {
    // A digest name outside the known list is dropped without an error. If none is known, the
    // result is the same empty list as for a field that asks for no digest.
    if (known_digests.Find(name) >= 0) seed.digest_methods.Append(name);
  }
  seed.reasons = ListItems<PdfString>(dictionary, "Reasons");
  seed.legal_attestations = ListItems<PdfString>(dictionary, "LegalAttestation");
  if (const auto* timestamp = dictionary.Find<PdfDictionary>("TimeStamp")) {
    seed.timestamp_url = StringUtil::UpToNul(timestamp->FindString("URL"));
    seed.timestamp_required = timestamp->FindInteger("Ff") == 1;
  }
  return dictionary.GetBoolean("AddRevInfo", seed.add_revocation_info);
}

Status ReadLock(const PdfDictionary& lock, SignatureField& field) {
  if (const auto* p = lock.Find<PdfNumber>("P")) {
    field.lock_permission = LockPermissionFromP(p->GetInteger());
  }
  const std::string_view action = lock.FindName("Action");
  field.lock_action = LockActionFromName(action);
  // A lock without an action has its fields left unread, so a malformed list in it cannot fail the
  // load.
  return action.empty() ? Status::Ok() : ReadLockFields(lock, field.lock_fields);
}

/// Such a node only lends its type to the fields under it.
bool HasFieldKids(const PdfDictionary& field) {
  const auto* kids = field.Find<PdfArray>("Kids");
  for (int i = 0; kids && i < kids->Count(); ++i) {
    const auto* kid = kids->Find<PdfDictionary>(i);
    // A kid with neither a name nor a value is just a widget of this field, so the field itself is
    // still the one to be signed.
    if (kid && (kid->HasKey("T") || kid->HasKey("V"))) return true;
  }
  return false;
}

}  // namespace

// Carries one pass over the fields of a document. Signatures are gathered in a list of their own
// and join the document's list at the end, sorted, while unsigned fields and field names go to the
// document as they are met. The page maps are kept between widgets, so that the annotations are
// gone through once at most.
class SignatureLoader {
 public:
  explicit SignatureLoader(PdfDocument& document)
      : document_(document), loaded_(document.loaded_) {}

  Status Load(const PdfDictionary& catalog);

 private:
  Status LoadUsageRights(const PdfDictionary& catalog, FormFieldList& fields);
  /// Of a signature field.
  Status LoadField(PdfDictionary& field);
  Status ReadSignatureDictionary(PdfDictionary& value, PdfDictionary* field,
                                 SignatureDictionary& signature);
  void ReadWidget(PdfDictionary* field, SignatureDictionary& signature);
  Status LoadHandler(PdfDictionary& value, SignatureDictionary& signature);
  Status ReadSignatureField(PdfDictionary& dictionary, SignatureField& field);
  int FindPage(const PdfDictionary& widget);
  bool IsUnreadDictionary(ObjectId id);
  void Keep(SignatureDictionary signature);

  PdfDocument& document_;
  PdfDocument::Loaded& loaded_;
  OwnedList<SignatureDictionary> signatures_;
  // The values of the signatures that were kept, so that a value shared by two fields, or by Perms
  // and a field, is loaded once. A value that failed to load is not entered and is tried again if
  // another field has it.
  std::unordered_set<const PdfDictionary*> loaded_values_;
  /// The pages that are not indirect objects; made when first needed.
  std::optional<HashMap<const PdfObject*, int>> direct_pages_;
  /// From annotation to page; made when first needed. An annotation that is not loaded, and that
  /// a skim shows to load without a fault, goes by the name of its object and stays unread.
  std::optional<HashMap<const PdfObject*, int>> annotation_pages_;
  std::map<ObjectId, int> unread_annotation_pages_;
};

Status PdfDocument::LoadSignatures() {
  PdfDictionary* catalog = nullptr;
  VM_TRY(GetCatalog(catalog));
  // A document without a catalog simply has no signatures; the lists stay as they are.
  if (!catalog) return Status::Ok();
  VM_TRY(ReadDss(*catalog, loaded_.dss));
  return SignatureLoader(*this).Load(*catalog);
}

Status SignatureLoader::Load(const PdfDictionary& catalog) {
  // The fields that are not signature fields are only passed over, most without being read.
  FormFieldList fields;
  VM_TRY(fields.Collect(document_));
  // Has to come before the loop: once the usage rights signature is kept, LoadField passes over a
  // field that holds the same value. In the other order it would be kept under its field's name
  // and then a second time here.
  VM_TRY(LoadUsageRights(catalog, fields));
  for (size_t i = 0; i < fields.size(); ++i) {
    bool is_signature = false;
    VM_TRY(fields.IsSignatureField(i, is_signature));
    if (!is_signature) continue;
    PdfDictionary* field = nullptr;
    VM_TRY(fields.Get(i, field));
    VM_TRY(LoadField(*field));
  }

  // Orders the signatures by where their dictionaries stand in the file instead of by the field
  // tree. Incremental updates append, so a signature added by a later update comes after the
  // earlier ones.
  std::stable_sort(signatures_.begin(), signatures_.end(), [](const auto& a, const auto& b) {
    return a->dictionary_object->input_offset() < b->dictionary_object->input_offset();
  });
  // Goes in front of whatever the list already holds, so those entries keep their order and follow
  // the signatures that were read.
  loaded_.signatures.insert(loaded_.signatures.begin(), std::move_iterator(signatures_.begin()),
                            std::move_iterator(signatures_.end()));
  return Status::Ok();
}

void SignatureLoader::Keep(SignatureDictionary signature) {
  loaded_values_.insert(signature.dictionary_object);
  signatures_.push_back(std::make_unique<SignatureDictionary>(std::move(signature)));
}

Status SignatureLoader::LoadUsageRights(const PdfDictionary& catalog, FormFieldList& fields) {
  PdfDictionary* value = nullptr;
  VM_TRY(catalog.GetDictionary("Perms", value));
  // The same variable holds Perms first and UR3 after this call. A document that lacks either one
  // leaves by the test that follows.
  if (value) VM_TRY(value->GetDictionary("UR3", value));
  if (!value) return Status::Ok();

  PdfDictionary* field = nullptr;
  // The field may stay null, since a usage rights signature need not belong to one. ReadWidget
  // then marks the signature as invisible and on no page.
  VM_TRY(fields.FindByValue(*value, field));
  SignatureDictionary signature(document_.owner());
  // Four random bytes give eight hex digits after the prefix, which makes a clash with the name of
  // a real field unlikely.
  ByteString id(4, '\0');
  if (!ReadSignatureDictionary(*value, field, signature).ok() ||
      !RandomSource::Shared().Fill(id.mutable_bytes()).ok()) {
    loaded_.skipped_signature = true;
    return Status::Ok();
  }
  signature.field_name = "UsageRightsSignature-";
  signature.field_name.AppendHex(id);
  Keep(std::move(signature));
  return Status::Ok();
}

Status SignatureLoader::LoadField(PdfDictionary& field) {
  ByteString name;
  PdfObject* entry = nullptr;
  VM_TRY(GetPartialFieldName(field, name));
  VM_TRY(field.GetValue("V", entry));
  // Recorded before the value is looked at, so the name is listed even when the signature turns
  // out to be unusable.
  if (!name.empty()) loaded_.field_names.Append(name);
  if (IsMissing(entry)) {
    // The node is not reported as an empty field, because the fields under it are the ones that
    // can be signed.
    if (HasFieldKids(field)) return Status::Ok();
    return ReadSignatureField(field, loaded_.unsigned_fields.emplace_back());
  }
  auto* value = As<PdfDictionary>(entry);
  // A value that is no dictionary is passed over without the flag or the log line that a broken
  // signature gets.
  if (!value || loaded_values_.contains(value)) return Status::Ok();

  SignatureDictionary signature(document_.owner());
  signature.field_name = name;
  if (ReadSignatureDictionary(*value, &field, signature).ok() &&
      GetFullFieldName(field, signature.full_field_name).ok()) {
    Keep(std::move(signature));
    return Status::Ok();
  }
  // One unreadable signature does not stop the others from loading; this flag is what remains of
  // it when there are no callbacks to log to.
  loaded_.skipped_signature = true;
  if (!document_.callbacks()) return Status::Ok();
  const ByteString reason(document_.LastErrorText());
  // The status of the callback is returned, so a failure there ends the loading of the whole
  // document's signatures.
  return document_.callbacks()->OnLog(
      kLogVerbose,
      Concat("Ignore invalid signature: \n", field.Dump(),
             "\nSignature details: ", DumpSignature(*value), "\nError: ", reason),
      "PDFInvalidSignature");
}

// The order matters. The document is set first because the text and handler steps use it, the
// references are read before the kind that is derived from them, and the handler comes last
// because it is given that kind. Any failure makes the caller drop the half-filled signature.
Status SignatureLoader::ReadSignatureDictionary(PdfDictionary& value, PdfDictionary* field,
                                                SignatureDictionary& signature) {
  signature.document = &document_;
  signature.dictionary_object = &value;
  signature.applied = true;

  PdfName* filter = nullptr;
  PdfArray* byte_range = nullptr;
  VM_TRY(value.Require("Filter", filter));
  VM_TRY(value.Require("Contents", signature.contents));
  // With this SubFilter the certificate stands outside the value, in Cert, as one string or as an
  // array. If no string is found, an array is demanded.
  if (value.FindName("SubFilter") == "adbe.x509.rsa_sha1" && value.FindString("Cert").empty()) {
    PdfArray* certificates = nullptr;
    VM_TRY(value.Require("Cert", certificates));
  }
  VM_TRY(value.Require("ByteRange", byte_range));

  VM_TRY(ReadSignatureReferences(value, signature));
  signature.reference_kind = KindOf(signature);
  if (signature.reference_kind == ReferenceKind::kApproval) TakeFieldLock(field, signature);
  VM_TRY(ReadTexts(value, signature));
  ReadWidget(field, signature);
  if (const auto* build = value.Find<PdfDictionary>("Prop_Build")) {
    VM_TRY(signature.build_properties.Read(*build));
  }
  VM_TRY(ReadByteRanges(*byte_range, signature));
  return LoadHandler(value, signature);
}

void SignatureLoader::ReadWidget(PdfDictionary* field, SignatureDictionary& signature) {
  signature.invisible = true;
  signature.SetWidgetPage(-1);
  if (!field) return;
  const PdfDictionary* widget = FindWidget(*field);
  // A field and its single widget may be merged into one dictionary, so the field stands in when
  // no widget is found.
  if (!widget) widget = field;
  const auto rect = PdfRectangle::Read(widget->Find<PdfArray>("Rect"));
  signature.invisible = IsInvisible(*widget, rect);
  signature.SetWidgetPage(FindPage(*widget));
  if (!rect) return;
  SignatureAppearance& appearance = signature.appearance;
  // Switched off only when a rectangle was read: 100 200 250 260 gives offsets 100 and 200, width
  // 150 and height 60. Without one, the automatic placement is left as it was.
  appearance.auto_size = appearance.auto_position = false;
  appearance.offset_x = rect->left();
  appearance.offset_y = rect->bottom();
  appearance.width = rect->width();
  appearance.height = rect->height();
}

Status SignatureLoader::LoadHandler(PdfDictionary& value, SignatureDictionary& signature) {
  DocumentCallbacks* callbacks = document_.callbacks();
  PdfSecurityHandler* handler = nullptr;
  if (callbacks) {
    const Status status = callbacks->CreateSecurityHandler(
        value.FindName("Filter"), value.FindName("SubFilter"), HandlerUse::kSignature, handler);
    if (!status.ok()) {
      handler = nullptr;
      // A copy: the engine may set an error of its own while it handles this one.
      const ByteString text(document_.LastErrorText());
      // If the callback answers with success, the loading goes on, but the handler is still null
      // and the test below fails the signature.
      VM_TRY(callbacks->OnError(status, text));
    }
  }
  if (!handler || !handler->IsPublicKeyHandler()) {
    return document_.SetError(error::kFailed, "Invalid security handler.");
  }
  // Bound before the dictionary is loaded, so that the handler already has its document while it
  // reads.
  signature.SetHandler(handler);
  const Status status = handler->LoadSignatureDictionary(value, signature.reference_kind);
  if (status.ok()) return status;
  // The callbacks cannot be null here, as a handler comes from nowhere else. If OnError returns
  // success, the signature is kept although its handler did not load it fully.
  return callbacks->OnError(status, Concat("Failed to load signature: ", DumpSignature(value),
                                           "\nMessage: ", document_.LastErrorText()));
}

Status SignatureLoader::ReadSignatureField(PdfDictionary& dictionary, SignatureField& field) {
  field.dictionary = &dictionary;
  VM_TRY(GetPartialFieldName(dictionary, field.partial_name));
  VM_TRY(GetFullFieldName(dictionary, field.full_name));
  VM_TRY(DocumentHelpers::GetText(dictionary, "TM", field.mapping_name));
  VM_TRY(DocumentHelpers::GetText(dictionary, "TU", field.alternate_name));
  field.flags = dictionary.FindInteger("Ff") & kFieldFlags;

  PdfDictionary* entry = nullptr;
  VM_TRY(dictionary.GetDictionary("SV", entry));
  if (entry) VM_TRY(ReadSeedValues(*entry, field.seed));
  VM_TRY(dictionary.GetDictionary("Lock", entry));
  if (entry) VM_TRY(ReadLock(*entry, field));

  const PdfDictionary* widget = FindWidget(dictionary);
  if (!widget) return Status::Ok();
  const auto rect = PdfRectangle::Read(widget->Find<PdfArray>("Rect"));
  field.invisible = IsInvisible(*widget, rect);
  field.page = FindPage(*widget);
  if (!rect) return Status::Ok();
  field.left = rect->left();
  field.bottom = rect->bottom();
  field.width = rect->width();
  field.height = rect->height();
  return Status::Ok();
}

// Tries the widget's own P entry first and falls back on a search of the pages' Annots when P is
// missing or leads to no page of the document. A failed lookup by number is not an error, just a
// reason to go on. The result is a zero-based index, or -1 if neither way finds a page.
int SignatureLoader::FindPage(const PdfDictionary& widget) {
  // By object number, so that the tree is walked only as far as that page, and the pages that
  // were not read stay so.
  const PdfObject* named = widget.Find("P");
  if (const PdfIndirectObject* holder = HolderOf(named)) {
    std::optional<int> place;
    if (document_.FindPageIndex(holder->id(), place).ok() && place) return *place;
  } else if (named) {
    if (!direct_pages_) {
      direct_pages_.emplace();
      const std::vector<PageRecord>& pages = document_.pages();
      for (size_t i = 0; i < pages.size(); ++i) {
        // Pages with an object number are left out, since the branch above finds those without
        // reading them.
        if (!pages[i].GetId())
          direct_pages_->try_emplace(pages[i].dictionary(), static_cast<int>(i));
      }
    }
    if (const auto page = direct_pages_->find(named); page != direct_pages_->end())
      return page->second;
  }
  if (!annotation_pages_) {
    annotation_pages_.emplace();
    const std::vector<PageRecord>& pages = document_.pages();
    for (size_t page = 0; page < pages.size(); ++page) {
      if (!pages[page].MayHaveAnnotations()) continue;
      const auto* annots = pages[page].dictionary()->Find<PdfArray>("Annots");
      // An array that pages share is listed too, and so read once.
      if (!annots || !annotation_pages_->try_emplace(annots).second) continue;
      for (int i = 0; i < annots->Count(); ++i) {
        const auto* reference = As<PdfReference>(annots->GetItemPointer(i));
        if (reference && IsUnreadDictionary(reference->id())) {
          // Does not replace an entry, so an annotation listed by pages 2 and 5 stays with page 2.
          unread_annotation_pages_.try_emplace(reference->id(), static_cast<int>(page));
        } else {
          // Reached for direct annotations, for those already loaded and for those that the skim
          // turns down. Find gives the object behind a reference, so the key is the same pointer
          // as the widget asked about later.
          annotation_pages_->try_emplace(annots->Find(i), static_cast<int>(page));
        }
      }
    }
  }
  // A repair of the table in between may have loaded an annotation met unread before.
  int found = INT_MAX;
  if (const auto page = annotation_pages_->find(&widget); page != annotation_pages_->end())
    found = page->second;
  if (const PdfIndirectObject* holder = HolderOf(&widget)) {
    const auto page = unread_annotation_pages_.find(holder->id());
    // The widget can be in both maps, and the lower page wins: known by pointer on page 4 and by
    // number on page 2, it is placed on page 2.
    if (page != unread_annotation_pages_.end()) found = std::min(found, page->second);
  }
  return found == INT_MAX ? -1 : found;
}

bool SignatureLoader::IsUnreadDictionary(ObjectId id) {
  PdfFile& file = document_.file();
  const PdfReference* listed = file.root_objects().FindReference(id);
  // True only if the object is listed, has no target yet and passes the skim. Anything else goes
  // through the normal lookup, where a fault in the object comes up as it would without this
  // shortcut.
  return listed && !listed->target() && file.SkimDictionary(id, {});
}

}  // namespace vellumark
