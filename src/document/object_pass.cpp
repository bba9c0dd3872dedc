#include "document/object_pass.h"

#include <algorithm>

#include "document/object_graph.h"

namespace vellumark {
namespace {

/// Below this, a stream costs more to read and write than its chain takes.
constexpr int64_t kBatchedStreamSize = 4 * 1024;
/// The stored bytes that a batch holds at once; each has its encrypted form beside it.
constexpr int64_t kBatchSize = 8 * 1024 * 1024;

/// A signature's value and digests are written into the finished file, so they are never encrypted.
bool IsSignatureWindow(const PdfString& string) {
  const auto* parent = As<PdfDictionary>(string.parent());
  if (!parent) return false;
  if (parent->FindEntry("DigestValue") == &string) return parent->HasKey("TransformMethod");
  if (parent->FindEntry("Contents") != &string) return false;
  const std::string_view type = parent->FindName("Type");
  return type == "Sig" || type == "DocTimeStamp" || parent->HasKey("ByteRange");
}

}  // namespace

void MakeLengthDirect(PdfStream& stream) {
  stream.dictionary().SetValue("Length", PdfNumber::Create(stream.file(), stream.GetDataLength()));
}

Status CollectCryptObjects(PdfFile& file, PassScope scope, CryptObjects& out) {
  PdfObject* encrypt = file.trailer()->FindEntry("Encrypt");
  const auto clear = encrypt ? FindReachable(*encrypt) : std::unordered_set<PdfIndirectObject*>();
  std::unordered_set<const PdfString*> seen;
  const auto collect = [&](PdfObject& object) {
    if (auto* stream = As<PdfStream>(&object)) out.streams.push_back(stream);
    auto* string = As<PdfString>(&object);
    if (string && !IsSignatureWindow(*string) && seen.insert(string).second) {
      out.strings.push_back(string);
    }
  };

  for (int i = 0; i < file.root_objects().Count(); ++i) {
    const ChangedObject* change = file.FindChanged(file.root_objects().GetId(i));
    if (change ? !change->changed : scope == PassScope::kChanged) continue;
    PdfReference& reference = *file.root_objects().GetItem(i);
    PdfIndirectObject* object = nullptr;
    VM_TRY(reference.Resolve(object));
    if (!object || clear.contains(object)) continue;
    if (scope == PassScope::kStored && object->in_object_stream()) continue;
    ForEachDirectObject(object->value(), collect);
  }
  return Status::Ok();
}

Status CheckInterrupt(const OwnedObject& reporter, bool interrupted) {
  if (!interrupted) return Status::Ok();
  return reporter.SetError(error::kInterrupted, "Operation was interrupted by user.");
}

Status DecryptIntoMemory(PdfSecurityHandler& handler, PdfStream& stream) {
  MakeLengthDirect(stream);
  VM_TRY(handler.DecryptObject(stream));
  if (stream.HasInlineData()) return Status::Ok();
  ByteString clear_data;
  VM_TRY(stream.GetEncryptedData(clear_data));
  return stream.SetData(std::move(clear_data));
}

ScopedEncryption::ScopedEncryption(PdfFile& file, PdfSecurityHandler& handler,
                                   const bool& interrupted)
    : file_(file), handler_(handler), interrupted_(interrupted), decryption_(file.services()) {}

// This also runs when memory is short, so it only moves what it has kept.
ScopedEncryption::~ScopedEncryption() {
  for (PlainString& plain : strings_) plain.string->AdoptRawText(std::move(plain.token));
  for (PdfStream* stream : encrypted_as_written_) stream->EncryptAsWritten(nullptr);
  for (PlainStream& plain : streams_) {
    plain.stream->SetDictionary(*plain.dictionary);
    plain.stream->SetData(std::move(plain.data)).Ignore();
  }
  file_.SetDocumentServices(decryption_);
}

Status ScopedEncryption::Apply(SaveMode mode) {
  CryptObjects objects;
  VM_TRY(CollectCryptObjects(file_, mode == SaveMode::kFull ? PassScope::kAll : PassScope::kChanged,
                             objects));
  // A stream to be written decoded or deflated is encrypted a piece at a time as it is made, the
  // metadata and a cross-reference stream too, and so is the data that a stream has of its own,
  // such as the captured file of an attachment, so that the save holds one piece of one such
  // stream.
  for (PdfStream* stream : objects.streams) {
    if (!stream->writes_decoded() && !stream->writes_deflated() && !stream->has_own_data())
      continue;
    std::unique_ptr<PieceEncryption> encryption;
    VM_TRY(handler_.EncryptAsWritten(*stream, encryption));
    encrypted_as_written_.push_back(stream);
    // Its stored bytes are read through the decryption of the input, if they are encrypted.
    stream->EncryptAsWritten(std::move(encryption), decryption_);
  }
  file_.SetDocumentServices(nullptr);
  for (PdfString* string : objects.strings) {
    VM_TRY(CheckInterrupt(file_, interrupted_));
    strings_.push_back({string, CompactString(string->raw_text())});
    VM_TRY(handler_.EncryptObject(*string));
  }
  for (PdfStream* stream : objects.streams) {
    if (stream->encrypts_as_written()) continue;
    std::string_view filter;
    VM_TRY(stream->GetFirstFilter(filter));
    const bool changes_filter = stream == handler_.metadata_stream() || filter == "Crypt" ||
                                handler_.CompressesBeforeEncrypting(*stream);
    if (stream->HasInlineData() || (changes_filter && !decryption_)) {
      VM_TRY(EncryptInMemory(*stream));
    } else if (stream->GetDataLength() >= kBatchedStreamSize) {
      queue_.push_back(stream);
    }
  }
  if (!decryption_) file_.SetDocumentServices(this);
  return Status::Ok();
}

Status ScopedEncryption::EncryptInMemory(PdfStream& stream) {
  VM_TRY(CheckInterrupt(file_, interrupted_));
  ByteString data;
  VM_TRY(stream.GetEncryptedData(data));
  MakeLengthDirect(stream);
  PdfDictionary& plain = stream.dictionary();
  streams_.push_back({&stream, &plain, std::move(data)});

  // The handler may add a filter, and does so in a copy.
  auto& copy = static_cast<PdfDictionary&>(CopyDirectObject(plain));
  for (const std::string_view key : {"Filter", "DecodeParms"}) {
    if (auto* array = plain.Find<PdfArray>(key)) copy.SetValue(key, CopyDirectObject(*array));
  }
  stream.SetDictionary(copy);
  return handler_.EncryptObject(stream);
}

Status ScopedEncryption::DecryptObject(PdfObject& object) {
  VM_TRY(CheckInterrupt(file_, interrupted_));
  auto* stream = As<PdfStream>(&object);
  if (!stream) return handler_.EncryptObject(object);
  const auto ready = std::ranges::find(ahead_, stream, &decltype(ahead_)::value_type::first);
  if (ready != ahead_.end()) {
    const size_t index = ready->second;
    ahead_.erase(ready);
    stream->set_data_end_text("\r\n");
    return stream->SetData(batch_[index]);
  }
  // What is still ahead was made for a file that writes in the order of the queue; a stream asked
  // for out of that order is encrypted again when it comes.
  ahead_.clear();
  if (EncryptBatch(*stream).ok()) return Status::Ok();
  return handler_.EncryptObject(object);
}

std::unique_ptr<StreamPieces> ScopedEncryption::TransformInPieces(PdfStream& stream) {
  // Only what Apply left to be encrypted as it is copied, and what a batch cannot hold.
  if (stream.GetDataLength() <= kBatchSize || std::ranges::find(queue_, &stream) == queue_.end())
    return nullptr;
  return handler_.EncryptInPieces(stream, interrupted_);
}

std::vector<PdfStream*> ScopedEncryption::TakeBatch(PdfStream& stream) {
  auto at = std::find(queue_.begin() + static_cast<ptrdiff_t>(next_), queue_.end(), &stream);
  if (at == queue_.end()) at = std::ranges::find(queue_, &stream);
  if (at == queue_.end() || !handler_.EncryptsStoredBytesWithAes256(stream)) return {};
  next_ = static_cast<size_t>(at - queue_.begin()) + 1;
  std::vector<PdfStream*> batch{&stream};
  int64_t size = stream.GetDataLength();
  for (++at; at != queue_.end() && size + (*at)->GetDataLength() <= kBatchSize; ++at) {
    if ((*at)->HasInlineData() || !handler_.EncryptsStoredBytesWithAes256(**at)) continue;
    batch.push_back(*at);
    size += (*at)->GetDataLength();
  }
  return batch;
}

// Fails without a word when the stream is not for a batch, and whenever the batch is not done:
// EncryptObject then does the stream alone, and tells the cause if it fails as well.
Status ScopedEncryption::EncryptBatch(PdfStream& stream) {
  const std::vector<PdfStream*> batch = TakeBatch(stream);
  if (batch.size() < 2) return error::kFailed;
  if (batch_.size() < batch.size()) batch_.resize(batch.size());
  VM_TRY(handler_.EncryptStoredStreams(batch, std::span(batch_).first(batch.size())));
  for (size_t i = 1; i < batch.size(); ++i) ahead_.emplace_back(batch[i], i);
  stream.set_data_end_text("\r\n");
  return stream.SetData(batch_[0]);
}

}  // namespace vellumark
