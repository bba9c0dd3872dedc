// Strings and streams between their stored and their plain form (ISO 32000-1, 7.6.2).

#include <algorithm>
#include <array>
#include <optional>

#include "core/string_util.h"
#include "crypto/cipher/aes.h"
#include "crypto/cipher/rc4.h"
#include "crypto/errors.h"
#include "crypto/hash/digest.h"
#include "crypto/random/random_source.h"
#include "pdf/filters.h"
#include "pdf/objects/output.h"
#include "security/ciphers.h"
#include "security/security_handler.h"

namespace vellumark {
namespace {

using PdfCiphers::kAesBlockSize;

/// Algorithm 1 takes n + 5 bytes of an MD5 digest, but no more than it has.
constexpr size_t kMaxObjectKeySize = 16;
/// Algorithm 1, step b: appended for AES.
constexpr std::string_view kAesSalt = "sAlT";

bool IsCrossReference(const PdfDictionary* dictionary) {
  return dictionary && dictionary->FindName("Type") == "XRef";
}

/// Whether a stream is decrypted only whole, by DecryptStream: a cross-reference stream (never
/// encrypted), the metadata, whose crypt filter may differ, and a stream that names its own Crypt
/// filter or whose filters cannot be read.
bool TakesStreamWhole(PdfStream& stream, const PdfStream* metadata) {
  std::string_view filter;
  return IsCrossReference(&stream.dictionary()) || &stream == metadata ||
         stream.dictionary().FindName("Type") == "Metadata" ||
         !stream.GetFirstFilter(filter).ok() || filter == "Crypt";
}

/// Whether the string is part of a cross-reference stream's dictionary, or the ID of any trailer.
bool IsTrailerString(const PdfObject& string) {
  PdfObject* parent = string.parent();
  if (IsCrossReference(As<PdfDictionary>(parent))) return true;
  const auto* trailer = As<PdfArray>(parent) ? As<PdfDictionary>(parent->parent()) : nullptr;
  return trailer && trailer->FindEntry("ID") == parent && trailer->FindInteger("Size") >= 2 &&
         (trailer->HasKey("Root") || IsCrossReference(trailer));
}

bool IsXmp(std::string_view data) {
  return data.starts_with("<?xpacket") || data.starts_with("<?xml ") ||
         data.starts_with("<x:xmpmeta");
}

/// Takes the first item off an entry that is one value or an array of them.
void RemoveFirst(PdfDictionary& dictionary, std::string_view key) {
  const PdfArray* old_list = dictionary.Find<PdfArray>(key);
  if (!old_list || old_list->Count() <= 1) return dictionary.RemoveKey(key);
  // The array may be shared with other streams.
  PdfArray& list = dictionary.AddArray(key);
  list.Assign(*old_list);
  list.RemoveAt(0);
}

void Prepend(PdfDictionary& dictionary, std::string_view key, PdfObject& item) {
  PdfObject* old_value = dictionary.Find(key);
  PdfArray& list = dictionary.AddArray(key);
  if (const auto* old_list = As<PdfArray>(old_value)) {
    list.Assign(*old_list);
  } else if (old_value) {
    list.Append(*old_value);
  }
  list.Insert(item, 0);
}

/// Removes a leading Crypt filter (ISO 32000-1, 7.4.10), and says whether it was the identity.
Status TakeCryptFilter(PdfStream& stream, bool& identity) {
  std::string_view filter;
  VM_TRY(stream.GetFirstFilter(filter));
  identity = false;
  if (filter != "Crypt") return Status::Ok();

  PdfDictionary& dictionary = stream.dictionary();
  const std::string_view key = dictionary.HasKey("DecodeParms") ? "DecodeParms" : "DP";
  const PdfArray* list = dictionary.Find<PdfArray>(key);
  const auto* parameters =
      list ? list->Find<PdfDictionary>(0) : dictionary.Find<PdfDictionary>(key);
  const std::string_view name = parameters ? parameters->FindName("Name") : "";
  identity = name.empty() || name == "Identity";
  const auto* filters = dictionary.Find<PdfArray>("Filter");
  if (list || !filters || filters->Count() == 1) RemoveFirst(dictionary, key);
  RemoveFirst(dictionary, "Filter");
  return Status::Ok();
}

Status AddIdentityFilter(PdfStream& stream) {
  PdfDictionary& dictionary = stream.dictionary();
  PdfObject* filter = dictionary.Find("Filter");
  if (filter && !As<PdfName>(filter) && !As<PdfArray>(filter)) {
    return stream.SetError(error::kBadStreamDictionary, "Invalid stream dictionary.");
  }
  Prepend(dictionary, "Filter", PdfName::Create(stream.file(), "Crypt"));
  if (dictionary.HasKey("DecodeParms"))
    Prepend(dictionary, "DecodeParms", PdfNull::Create(stream.file()));
  return Status::Ok();
}

/// The cipher and the key of one string or stream.
class ObjectCipher {
 public:
  explicit ObjectCipher(PdfSecurityHandler& handler) : handler_(handler) {}

  Status Init(PdfObject& object) {
    const PdfIndirectObject* holder = object.EnclosingObject();
    return Init(holder ? holder->id() : ObjectId(), object.kind() == PdfKind::kStream);
  }
  /// For the string or stream of the object `id`.
  Status Init(ObjectId id, bool is_stream) {
    VM_TRY(ChooseMethod(is_stream));
    if (method_ == CryptMethod::kNone) return Status::Ok();
    VM_TRY(handler_.ComputeFileKey(key_));
    if (method_ != CryptMethod::kAesV3) DeriveObjectKey(id);
    return Status::Ok();
  }

  bool is_identity() const { return method_ == CryptMethod::kNone; }
  const ByteString& key() const { return key_; }
  bool is_aes() const { return method_ == CryptMethod::kAesV2 || method_ == CryptMethod::kAesV3; }

  Status Encrypt(std::string_view data, ByteString& out) const {
    if (!is_aes()) return Report(PdfCiphers::Rc4(key_, data, out));
    ByteString iv;
    VM_TRY(RandomSource::Shared().Generate(kAesBlockSize, iv));
    out = iv;
    return Report(
        PdfCiphers::AesCbc(CipherDirection::kEncrypt, key_, iv, PaddingMode::kPkcs7, data, out));
  }

  Status Decrypt(std::string_view data, ByteString& out) const {
    if (!is_aes()) return Report(PdfCiphers::Rc4(key_, data, out));
    if (data.size() % kAesBlockSize != 0)
      return handler_.SetError(error::kBadEncryptedData, "Invalid encrypted data.");
    if (data.size() <= kAesBlockSize) return Status::Ok();
    // Readers take the padding of real files as it comes: only its count is looked at.
    return Report(PdfCiphers::AesCbc(CipherDirection::kDecrypt, key_, data.substr(0, kAesBlockSize),
                                     PaddingMode::kPkcs7Lenient, data.substr(kAesBlockSize), out));
  }

 private:
  Status ChooseMethod(bool is_stream) {
    const CryptSettings& settings = handler_.settings();
    const int version = settings.crypt_version;
    method_ = version < kCryptVersionFilters ? CryptMethod::kV2
              : is_stream                    ? settings.stream_method
                                             : settings.string_method;
    const bool known = version == kCryptVersion40BitRc4 || version == kCryptVersionRc4 ||
                       (version == kCryptVersionFilters && method_ <= CryptMethod::kAesV2) ||
                       (version == kCryptVersionAes256 &&
                        (method_ == CryptMethod::kNone || method_ == CryptMethod::kAesV3));
    if (known) return Status::Ok();
    return handler_.SetError(error::kUnsupportedEncryptionAlgorithm,
                             Concat("Unsupported encryption algorithm: ", version));
  }

  // Algorithm 1.
  void DeriveObjectKey(ObjectId id) {
    char suffix[5];
    StoreLe(suffix, static_cast<uint32_t>(id.number));
    StoreLe(suffix + 3, static_cast<uint16_t>(id.generation));
    const size_t size = std::min(key_.size() + sizeof suffix, kMaxObjectKeySize);
    key_ = Digest::Hash(DigestAlgorithm::kMd5,
                        {key_, {suffix, sizeof suffix}, is_aes() ? kAesSalt : ""});
    key_.Resize(size);
  }

  Status Report(Status status) const {
    return status.ok() ? status
                       : handler_.SetError(error::kCryptoFailed, "Invalid block cipher padding.");
  }

  PdfSecurityHandler& handler_;
  CryptMethod method_ = CryptMethod::kNone;
  ByteString key_;
};

}  // namespace

/// What one piece of a stream transformed as it is written holds: a whole number of blocks.
constexpr int64_t kPieceSize = 1024 * 1024;
constexpr int64_t kBlock = Aes::kBlockSize;

namespace {

/// RC4 (ISO 32000-1, 7.6.2), a stream cipher, takes each piece as it comes.
class Rc4PieceEncryption final : public PieceEncryption {
 public:
  explicit Rc4PieceEncryption(const ByteString& key) : key_(key) {}
  int64_t EncryptedLength(int64_t length) const override { return length; }
  Status Start() override {
    rc4_.emplace(key_.view());
    return Status::Ok();
  }
  Status Encrypt(std::string_view piece, bool /*last*/, StringBase& out) override {
    rc4_->Apply(AsBytes(piece), out.Extend(piece.size()).data());
    return Status::Ok();
  }

 private:
  ByteString key_;
  std::optional<Rc4> rc4_;
};

/// AES in CBC mode (ISO 32000-2, 7.6.3), as ObjectCipher::Encrypt makes it: a random IV first,
/// then the blocks, the last with the padding of PKCS#7. A piece's bytes past its last whole
/// block wait for the next piece.
class AesPieceEncryption final : public PieceEncryption {
 public:
  explicit AesPieceEncryption(const ByteString& key) : aes_(key, CipherDirection::kEncrypt) {}
  int64_t EncryptedLength(int64_t length) const override {
    return kAesBlockSize + (length / kAesBlockSize + 1) * kAesBlockSize;
  }
  Status Start() override {
    ByteString iv;
    VM_TRY(RandomSource::Shared().Generate(kAesBlockSize, iv));
    std::copy(iv.view().begin(), iv.view().end(), chain_.begin());
    iv_pending_ = true;
    held_.Resize(0);
    return Status::Ok();
  }
  Status Encrypt(std::string_view piece, bool last, StringBase& out) override {
    if (iv_pending_) {
      out.Append({reinterpret_cast<const char*>(chain_.data()), chain_.size()});
      iv_pending_ = false;
    }
    held_.Append(piece);
    if (last) {
      const size_t padding = kAesBlockSize - held_.size() % kAesBlockSize;
      held_.AppendRepeated(padding, static_cast<char>(padding));
    }
    const size_t whole = held_.size() / kAesBlockSize * kAesBlockSize;
    uint8_t* blocks = out.Extend(whole).data();
    aes_.CbcEncrypt(chain_.data(), held_.bytes().data(), blocks, whole / kAesBlockSize);
    held_.RemoveFirst(whole);
    return Status::Ok();
  }

 private:
  const Aes aes_;
  std::array<uint8_t, kAesBlockSize> chain_{};
  bool iv_pending_ = false;
  ByteString held_;
};

/// The data as it is: the identity crypt filter encrypts nothing.
class PlainPieces : public PieceEncryption {
 public:
  int64_t EncryptedLength(int64_t length) const override { return length; }
  Status Start() override { return Status::Ok(); }
  Status Encrypt(std::string_view piece, bool /*last*/, StringBase& out) override {
    out.Append(piece);
    return Status::Ok();
  }
};

Status CheckInterrupted(const PdfStream& stream, const bool& interrupted) {
  if (!interrupted) return Status::Ok();
  return stream.SetError(error::kInterrupted, "Operation was interrupted by user.");
}

/// The stored bytes of a stream as a PieceEncryption makes them, read and encrypted a piece at a
/// time.
class EncryptedPieces final : public StreamPieces {
 public:
  EncryptedPieces(const PdfStream& stream, std::unique_ptr<PieceEncryption> encryption,
                  const bool& interrupted)
      : stream_(stream), encryption_(std::move(encryption)), interrupted_(interrupted) {}

  int64_t length() const override { return encryption_->EncryptedLength(stream_.GetDataLength()); }

  Status Write(PdfOutput& out) override {
    VM_TRY(encryption_->Start());
    const int64_t end = stream_.GetDataLength();
    ByteString piece, sealed;
    for (int64_t at = 0;; at += kPieceSize) {
      VM_TRY(CheckInterrupted(stream_, interrupted_));
      const int64_t count = std::min(kPieceSize, end - at);
      piece.Resize(0);
      VM_TRY(stream_.AppendEncryptedPiece(at, count, piece));
      const bool last = at + count == end;
      sealed.Resize(0);
      VM_TRY(encryption_->Encrypt(piece.view(), last, sealed));
      VM_TRY(out.WriteData(sealed.view()));
      if (last) return Status::Ok();
    }
  }

 private:
  const PdfStream& stream_;
  const std::unique_ptr<PieceEncryption> encryption_;
  const bool& interrupted_;
};

/// The stored bytes of a stream through AES in CBC mode (ISO 32000-2, 7.6.3), as Decrypt of
/// ObjectCipher makes them, read and decrypted a piece at a time: the IV from the front and, as
/// readers do, only the count of the padding from the back.
class AesCbcDecryptedPieces final : public StreamPieces {
 public:
  AesCbcDecryptedPieces(const PdfStream& stream, const ByteString& key, std::string_view iv,
                        int64_t length, const bool& interrupted)
      : stream_(stream),
        aes_(key, CipherDirection::kDecrypt),
        iv_(iv),
        length_(length),
        interrupted_(interrupted) {}

  int64_t length() const override { return length_; }

  Status Write(PdfOutput& out) override {
    std::array<uint8_t, kBlock> chain;
    std::copy(iv_.view().begin(), iv_.view().end(), chain.begin());
    // The stored bytes begin with the IV, and the output ends before the padding.
    const int64_t end = stream_.GetDataLength();
    int64_t left = length_;
    ByteString piece, stored;
    for (int64_t at = kBlock; at < end; at += kPieceSize) {
      VM_TRY(CheckInterrupted(stream_, interrupted_));
      const int64_t count = std::min(kPieceSize, end - at);
      piece.Resize(0);
      VM_TRY(stream_.AppendEncryptedPiece(at, count, piece));
      uint8_t* blocks = piece.mutable_bytes().data();
      const size_t count_blocks = piece.size() / kBlock;
      // P = D(C) xor the stored block before C, the IV before the first.
      stored.Assign(piece.view());
      aes_.ProcessBlocks(blocks, blocks, count_blocks);
      const uint8_t* before = chain.data();
      for (size_t i = 0; i < count_blocks; ++i) {
        for (size_t j = 0; j < kBlock; ++j) blocks[i * kBlock + j] ^= before[j];
        before = stored.bytes().data() + i * kBlock;
      }
      std::copy(before, before + kBlock, chain.begin());
      const std::string_view written =
          piece.view().substr(0, static_cast<size_t>(std::min<int64_t>(left, piece.size())));
      VM_TRY(out.WriteData(written));
      left -= static_cast<int64_t>(written.size());
    }
    return Status::Ok();
  }

 private:
  const PdfStream& stream_;
  const Aes aes_;
  const ByteString iv_;
  const int64_t length_;
  const bool& interrupted_;
};

/// The stored bytes as they are, for a crypt method of none.
class PlainDecryption final : public PieceDecryption {
 public:
  Status Decrypt(std::string_view piece, bool /*last*/, StringBase& out) override {
    out.Append(piece);
    return Status::Ok();
  }
};

class Rc4PieceDecryption final : public PieceDecryption {
 public:
  explicit Rc4PieceDecryption(const ByteString& key) : rc4_(key.view()) {}
  Status Decrypt(std::string_view piece, bool /*last*/, StringBase& out) override {
    rc4_.Apply(AsBytes(piece), out.Extend(piece.size()).data());
    return Status::Ok();
  }

 private:
  Rc4 rc4_;
};

/// AES in CBC mode, as ObjectCipher::Decrypt takes it whole: the IV from the front and, as
/// readers do, only the count of the padding from the back. Until the data ends, the bytes from
/// the start of its last block on wait, since that block may hold the padding.
class AesPieceDecryption final : public PieceDecryption {
 public:
  AesPieceDecryption(PdfSecurityHandler& handler, PdfStream& stream, const ByteString& key)
      : handler_(handler), stream_(stream), aes_(key, CipherDirection::kDecrypt) {}

  Status Decrypt(std::string_view piece, bool last, StringBase& out) override {
    stored_ += static_cast<int64_t>(piece.size());
    held_.Append(piece);
    if (!iv_read_ && held_.size() >= kAesBlockSize) {
      std::copy_n(held_.bytes().data(), kAesBlockSize, chain_.begin());
      held_.RemoveFirst(kAesBlockSize);
      iv_read_ = true;
    }
    if (!last) {
      // A block followed by at least one more byte is not the last.
      const size_t ready = held_.empty() ? 0 : (held_.size() - 1) / kAesBlockSize * kAesBlockSize;
      if (iv_read_) DecryptBlocks(ready, out);
      return Status::Ok();
    }
    if (stored_ % kBlock != 0) return Fail(error::kBadEncryptedData, "Invalid encrypted data.");
    if (!iv_read_ || held_.empty()) return Status::Ok();
    DecryptBlocks(held_.size(), out);
    const size_t padding = out.bytes().back();
    if (padding > kAesBlockSize) return Fail(error::kCryptoFailed, "Invalid block cipher padding.");
    out.Resize(out.size() - padding);
    return Status::Ok();
  }

 private:
  // P = D(C) xor the stored block before C, the IV before the first.
  void DecryptBlocks(size_t count, StringBase& out) {
    if (count == 0) return;
    uint8_t* plain = out.Extend(count).data();
    const uint8_t* stored = held_.bytes().data();
    aes_.ProcessBlocks(stored, plain, count / kAesBlockSize);
    for (size_t i = 0; i < count; ++i) {
      plain[i] ^= i < kAesBlockSize ? chain_[i] : stored[i - kAesBlockSize];
    }
    std::copy_n(stored + count - kAesBlockSize, kAesBlockSize, chain_.begin());
    held_.RemoveFirst(count);
  }

  // As DecryptObject tells a failure.
  Status Fail(Status code, std::string_view text) {
    handler_.SetError(code, text).Ignore();
    return handler_.SetError(error::kCannotDecryptObject,
                             Concat("Failed to decrypt object ", stream_.Dump(), ". ", text));
  }

  PdfSecurityHandler& handler_;
  PdfStream& stream_;
  const Aes aes_;
  std::array<uint8_t, kAesBlockSize> chain_{};
  bool iv_read_ = false;
  int64_t stored_ = 0;
  ByteString held_;
};

/// The metadata in the clear, under the Identity crypt filter that EncryptStream gives it.
class IdentityPieces final : public PlainPieces {
 public:
  void Describe(PdfDictionary& dictionary) override {
    Prepend(dictionary, "Filter", PdfName::Create(dictionary.file(), "Crypt"));
  }
};

/// The encryption of the pieces of a stream under `cipher`, once `init` made it.
Status ChoosePieceEncryption(PdfSecurityHandler& handler, const ObjectCipher& cipher, Status init,
                             std::unique_ptr<PieceEncryption>& out) {
  VM_TRY(init);
  if (cipher.is_identity()) {
    out = std::make_unique<PlainPieces>();
  } else if (!cipher.is_aes()) {
    out = std::make_unique<Rc4PieceEncryption>(cipher.key());
  } else if (Aes::IsKeyLength(cipher.key().size())) {
    out = std::make_unique<AesPieceEncryption>(cipher.key());
  } else {
    return handler.SetError(error::kCryptoFailed, "Invalid block cipher padding.");
  }
  return Status::Ok();
}

}  // namespace

// EncryptStream, a piece at a time, for a stream whose written dictionary has no filter of its own
// but the FlateDecode of a compressing conversion.
Status PdfSecurityHandler::EncryptAsWritten(PdfStream& stream,
                                            std::unique_ptr<PieceEncryption>& out) {
  out = nullptr;
  if (IsCrossReference(&stream.dictionary())) {
    out = std::make_unique<PlainPieces>();
    return Status::Ok();
  }
  if (&stream == metadata_stream_ && !settings_.encrypt_metadata) {
    out = std::make_unique<IdentityPieces>();
    return Status::Ok();
  }
  ObjectCipher cipher(*this);
  if (ChoosePieceEncryption(*this, cipher, cipher.Init(stream), out).ok()) return Status::Ok();
  return SetError(error::kCannotDecryptObject, Concat("Failed to encrypt object ", stream.Dump()));
}

Status PdfSecurityHandler::EncryptAsWritten(ObjectId id, std::unique_ptr<PieceEncryption>& out) {
  out = nullptr;
  ObjectCipher cipher(*this);
  if (ChoosePieceEncryption(*this, cipher, cipher.Init(id, true), out).ok()) return Status::Ok();
  return SetError(error::kCannotDecryptObject,
                  Concat("Failed to encrypt object ", id.number, ' ', id.generation, " R"));
}

bool PdfSecurityHandler::CompressesBeforeEncrypting(const PdfStream& stream) const {
  return document_->compress_streams() && !stream.stays_plain() &&
         !stream.dictionary().HasKey("Filter");
}

Status PdfSecurityHandler::TransformString(PdfString& string, CipherDirection direction) {
  if (IsExempt(string) || IsTrailerString(string)) return Status::Ok();
  ObjectCipher cipher(*this);
  VM_TRY(cipher.Init(string));
  if (cipher.is_identity()) return Status::Ok();

  const ByteString data = string.GetValue();
  ByteString result;
  if (direction == CipherDirection::kEncrypt) {
    VM_TRY(cipher.Encrypt(data, result));
  } else if (cipher.is_aes() && data.size() % kAesBlockSize != 0 && !Has8Bit(data)) {
    // Some producers leave a string in the clear.
    if (data.size() < kAesBlockSize) return Status::Ok();
    return SetError(error::kBadCipherPadding, "Invalid block cipher padding.");
  } else {
    VM_TRY(cipher.Decrypt(data, result));
  }
  string.SetValue(result);
  return Status::Ok();
}

Status PdfSecurityHandler::DecryptStream(PdfStream& stream) {
  if (IsCrossReference(&stream.dictionary())) return Status::Ok();
  bool identity = false;
  VM_TRY(TakeCryptFilter(stream, identity));
  if (identity || (&stream == metadata_stream_ && !settings_.encrypt_metadata)) return Status::Ok();
  ObjectCipher cipher(*this);
  VM_TRY(cipher.Init(stream));
  if (cipher.is_identity()) return Status::Ok();

  ByteString data, plain;
  VM_TRY(stream.GetEncryptedData(data));
  // Some producers store the metadata in the clear without saying so, and some take EncryptMetadata
  // to cover that of pages and images too.
  const bool is_metadata =
      &stream == metadata_stream_ ||
      (!settings_.encrypt_metadata && stream.dictionary().FindName("Type") == "Metadata");
  if (is_metadata && IsXmp(data)) return Status::Ok();
  const Status status = cipher.Decrypt(data, plain);
  if (!status.ok()) return is_metadata ? Status::Ok() : status;
  stream.set_data_end_text("\r\n");
  return stream.SetData(std::move(plain));
}

Status PdfSecurityHandler::EncryptStream(PdfStream& stream) {
  if (IsCrossReference(&stream.dictionary())) return Status::Ok();
  // A Crypt filter left from an earlier encryption would tell readers that the data is clear.
  bool identity = false;
  VM_TRY(TakeCryptFilter(stream, identity));
  if (&stream == metadata_stream_ && !settings_.encrypt_metadata) return AddIdentityFilter(stream);
  ObjectCipher cipher(*this);
  VM_TRY(cipher.Init(stream));
  if (CompressesBeforeEncrypting(stream)) VM_TRY(PdfHelpers::FlateEncodeStream(stream));
  if (cipher.is_identity()) return Status::Ok();

  ByteString data, encrypted;
  VM_TRY(stream.GetRawData(data));
  VM_TRY(cipher.Encrypt(data, encrypted));
  stream.set_data_end_text("\r\n");
  return stream.SetData(std::move(encrypted));
}

bool PdfSecurityHandler::EncryptsStoredBytesWithAes256(const PdfStream& stream) const {
  const PdfDictionary& dictionary = stream.dictionary();
  std::string_view filter;
  return settings_.crypt_version == kCryptVersionAes256 &&
         settings_.stream_method == CryptMethod::kAesV3 && !IsCrossReference(&dictionary) &&
         &stream != metadata_stream_ && stream.GetFirstFilter(filter).ok() && filter != "Crypt" &&
         !CompressesBeforeEncrypting(stream);
}

// The streams that EncryptStream and DecryptStream would only pass through AES: no cross-reference
// stream, no Crypt filter to take out or put in, not the metadata, no compression to add.
std::unique_ptr<StreamPieces> PdfSecurityHandler::EncryptInPieces(PdfStream& stream,
                                                                  const bool& interrupted) {
  std::string_view filter;
  if (IsCrossReference(&stream.dictionary()) || &stream == metadata_stream_ ||
      !stream.GetFirstFilter(filter).ok() || filter == "Crypt" ||
      CompressesBeforeEncrypting(stream)) {
    return nullptr;
  }
  ObjectCipher cipher(*this);
  // A failure is told again by EncryptObject, which then takes the stream.
  if (!cipher.Init(stream).ok() || cipher.is_identity()) return nullptr;
  if (!cipher.is_aes()) {
    return std::make_unique<EncryptedPieces>(
        stream, std::make_unique<Rc4PieceEncryption>(cipher.key()), interrupted);
  }
  if (!Aes::IsKeyLength(cipher.key().size())) return nullptr;
  return std::make_unique<EncryptedPieces>(
      stream, std::make_unique<AesPieceEncryption>(cipher.key()), interrupted);
}

std::unique_ptr<StreamPieces> PdfSecurityHandler::DecryptInPieces(PdfStream& stream,
                                                                  const bool& interrupted) {
  const int64_t size = stream.GetDataLength();
  if (TakesStreamWhole(stream, metadata_stream_)) return nullptr;
  ObjectCipher cipher(*this);
  if (!cipher.Init(stream).ok() || cipher.is_identity()) return nullptr;
  // RC4 is its own inverse.
  if (!cipher.is_aes()) {
    return std::make_unique<EncryptedPieces>(
        stream, std::make_unique<Rc4PieceEncryption>(cipher.key()), interrupted);
  }
  ByteString ends;
  if (size <= 2 * kBlock || size % kBlock != 0 || !Aes::IsKeyLength(cipher.key().size()) ||
      !stream.AppendEncryptedPiece(0, kBlock, ends).ok() ||
      !stream.AppendEncryptedPiece(size - 2 * kBlock, 2 * kBlock, ends).ok()) {
    return nullptr;
  }
  // The count of the padding, from the last block: D(C) xor the block before it.
  std::array<uint8_t, kBlock> last;
  const uint8_t* tail = ends.bytes().data() + kBlock;
  Aes(cipher.key(), CipherDirection::kDecrypt).ProcessBlock(tail + kBlock, last.data());
  const size_t padding = last.back() ^ tail[kBlock - 1];
  // Other paddings are for DecryptObject to judge.
  if (padding > kBlock) return nullptr;
  const int64_t length = size - kBlock - static_cast<int64_t>(padding);
  return std::make_unique<AesCbcDecryptedPieces>(
      stream, cipher.key(), ends.view().substr(0, kBlock), length, interrupted);
}

// DecryptStream, where it takes out no Crypt filter and judges no metadata.
std::unique_ptr<PieceDecryption> PdfSecurityHandler::DecryptAsRead(PdfStream& stream) {
  if (TakesStreamWhole(stream, metadata_stream_)) return nullptr;
  ObjectCipher cipher(*this);
  // A failure is told again by DecryptObject, which then takes the stream.
  if (!cipher.Init(stream).ok()) return nullptr;
  if (cipher.is_identity()) return std::make_unique<PlainDecryption>();
  if (!cipher.is_aes()) return std::make_unique<Rc4PieceDecryption>(cipher.key());
  if (!Aes::IsKeyLength(cipher.key().size())) return nullptr;
  return std::make_unique<AesPieceDecryption>(*this, stream, cipher.key());
}

// Each result is an IV and the stored bytes with their padding of PKCS#7, encrypted in place
// (ISO 32000-2, 7.6.3).
Status PdfSecurityHandler::EncryptStoredStreams(std::span<PdfStream* const> streams,
                                                std::span<ByteString> out) {
  ByteString key;
  VM_TRY(ComputeFileKey(key));
  if (!Aes::IsKeyLength(key.size())) return error::kBadKeyLength;
  ByteString ivs;
  VM_TRY(RandomSource::Shared().Generate(kAesBlockSize * streams.size(), ivs));

  std::vector<Block128> chains(streams.size());
  std::vector<CbcMessage> messages;
  for (size_t i = 0; i < streams.size(); ++i) {
    ByteString& sealed = out[i];
    const std::string_view iv = ivs.view().substr(kAesBlockSize * i, kAesBlockSize);
    std::copy(iv.begin(), iv.end(), chains[i].begin());
    sealed.Resize(0);
    sealed.Reserve(static_cast<size_t>(streams[i]->GetDataLength()) + 2 * kAesBlockSize);
    sealed.Append(iv);
    VM_TRY(streams[i]->AppendEncryptedData(sealed));
    const size_t padding = kAesBlockSize - (sealed.size() - kAesBlockSize) % kAesBlockSize;
    sealed.AppendRepeated(padding, static_cast<char>(padding));
    uint8_t* blocks = sealed.mutable_bytes().subspan(kAesBlockSize).data();
    messages.push_back({chains[i].data(), blocks, blocks, sealed.size() / kAesBlockSize - 1});
  }
  Aes(key).CbcEncryptMessages(messages);
  return Status::Ok();
}

Status PdfSecurityHandler::TransformObject(PdfObject& object, CipherDirection direction) {
  const bool decrypting = direction == CipherDirection::kDecrypt;
  const std::string_view verb = decrypting ? "decrypt" : "encrypt";
  auto* string = As<PdfString>(&object);
  auto* stream = As<PdfStream>(&object);
  if (!string && !stream) {
    return SetError(error::kCannotDecryptObject,
                    Concat("Cannot ", verb, " object ", object.Dump()));
  }
  const Status status = string       ? TransformString(*string, direction)
                        : decrypting ? DecryptStream(*stream)
                                     : EncryptStream(*stream);
  if (status.ok()) return status;
  const ByteString cause = decrypting ? Concat(". ", LastErrorText()) : ByteString();
  return SetError(error::kCannotDecryptObject,
                  Concat("Failed to ", verb, " object ", object.Dump(), cause));
}

Status PdfSecurityHandler::DecryptObject(PdfObject& object) {
  return TransformObject(object, CipherDirection::kDecrypt);
}

Status PdfSecurityHandler::EncryptObject(PdfObject& object) {
  return TransformObject(object, CipherDirection::kEncrypt);
}

}  // namespace vellumark
