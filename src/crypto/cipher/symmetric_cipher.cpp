/*
 * Turns an algorithm, key, IV and settings into one cipher object and drives message data through
 * it. A table of key and block sizes decides what Init accepts; the parameters go into members,
 * from which Begin builds cipher_. While cipher_ is null the data calls answer refusal_, so an
 * unsupported mode can pass Init and be refused at the first data call. An authenticated message
 * starts in InitAead, keeps input that must wait in carry_, and ends in FinishAead, which makes or
 * checks the tag and gives the cipher up.
 */
#include "crypto/cipher/symmetric_cipher.h"

#include <algorithm>
#include <climits>

#include "core/number_util.h"
#include "core/string_list.h"
#include "core/string_util.h"
#include "crypto/cipher/aes_gcm.h"
#include "crypto/cipher/aes_ocb.h"
#include "crypto/cipher/aes_xts.h"
#include "crypto/cipher/block_modes.h"
#include "crypto/cipher/blowfish.h"
#include "crypto/cipher/cast128.h"
#include "crypto/cipher/chacha20_poly1305.h"
#include "crypto/cipher/des.h"
#include "crypto/cipher/idea.h"
#include "crypto/cipher/rc2.h"
#include "crypto/cipher/rc4.h"
#include "crypto/cipher/salsa20.h"
#include "crypto/cipher/tea.h"
#include "crypto/cipher/twofish.h"

namespace vellumark {
namespace {

using Algorithm = CipherEngineAlgorithm;

constexpr size_t kFullTagLength = 16;
constexpr size_t kDefaultTagLength = 12;

/// The sizes from `least` to `most` bits, in steps.
struct Sizes {
  // With {128, 256, 64} this admits 128, 192 and 256, and refuses 160 because 32 is no multiple of
  // 64. A row with one number admits just that size.
  constexpr bool Admit(int64_t bits) const {
    return bits >= least && bits <= most && (bits - least) % step == 0;
  }

  int least;
  int most = least;
  int step = 8;
};

enum class Kind { kBlock, kStream, kAead };

// For stream and authenticated ciphers `blocks` gives just the starting block_bits_, as
// CheckBlockSize does not consult it for them.
struct AlgorithmRow {
  Kind kind;
  Sizes keys;
  /// The least is the default. A block cipher admits the same sizes for its IV.
  Sizes blocks;
};

constexpr Sizes kAesKeys = {128, 256, 64};

/// In the order of CipherEngineAlgorithm.
constexpr AlgorithmRow kAlgorithms[] = {
    {Kind::kBlock, kAesKeys, {128}},           // AES
    {Kind::kBlock, {64}, {64}},                // DES
    {Kind::kBlock, {128, 192, 64}, {64}},      // Triple DES
    {Kind::kBlock, {40, 128}, {64}},           // CAST-128
    {Kind::kBlock, {32, 448}, {64}},           // Blowfish
    {Kind::kBlock, {128, 256}, {128}},         // Twofish
    {Kind::kBlock, {128}, {64}},               // IDEA
    {Kind::kStream, {8, 2048}, {64}},          // RC4
    {Kind::kBlock, {8, 128}, {64}},            // RC2
    {Kind::kBlock, {128}, {64}},               // TEA
    {Kind::kBlock, {128}, {64}},               // XTEA
    {Kind::kBlock, {128}, {64, INT_MAX, 32}},  // XXTEA
    {Kind::kAead, kAesKeys, {128}},            // AES-GCM
    {Kind::kBlock, kAesKeys, kAesKeys},        // Rijndael
    {Kind::kStream, {256}, {512}},             // ChaCha20
    {Kind::kAead, {256}, {128}},               // ChaCha20-Poly1305
    {Kind::kStream, {128, 256, 128}, {512}},   // Salsa20
    {Kind::kAead, kAesKeys, {128}},            // AES-OCB
};

const AlgorithmRow& RowOf(Algorithm algorithm) {
  return kAlgorithms[static_cast<size_t>(algorithm)];
}

int64_t BitsOf(std::string_view bytes) { return static_cast<int64_t>(bytes.size()) * 8; }

class XtsMode final : public CipherInterface {
 public:
  explicit XtsMode(const AesXts& xts) : xts_(xts) {}

  /// The last block stays with the caller, since a short piece after it must steal from it.
  size_t Usable(size_t available) const override {
    // Of 40 bytes, which hold 2 whole blocks, 16 may go and 24 stay. The minimum of 1 keeps the
    // subtraction from wrapping below zero when there are fewer than 16 bytes.
    return (std::max<size_t>(available / Aes::kBlockSize, 1) - 1) * Aes::kBlockSize;
  }

  Status Process(ByteSpan in, StringBase& out, bool final) override {
    const Status status = xts_.Process(in, out.Extend(in.size()).data(), final);
    // Takes back what Extend added, so a failed call leaves `out` at its former length.
    if (!status.ok()) out.Resize(out.size() - in.size());
    return status;
  }

 private:
  AesXts xts_;
};

}  // namespace

// Defined here because the header only declares AesGcm and CipherInterface, and unique_ptr needs
// the complete types to destroy them.
SymmetricCipher::SymmetricCipher() = default;
SymmetricCipher::SymmetricCipher(SymmetricCipher&&) noexcept = default;
SymmetricCipher& SymmetricCipher::operator=(SymmetricCipher&&) noexcept = default;
SymmetricCipher::~SymmetricCipher() = default;

Status SymmetricCipher::Assign(const SymmetricCipher& other) {
  if (&other == this) return Status::Ok();
  // Comes before the members change, since EndMessage reads algorithm_ and mode_ to tell what
  // cipher_ is. It may park the cipher in keyed_gcm_, which is then dropped because it belongs to
  // the old key.
  EndMessage();
  keyed_gcm_.reset();
  algorithm_ = other.algorithm_;
  direction_ = other.direction_;
  mode_ = other.mode_;
  padding_ = other.padding_;
  block_bits_ = other.block_bits_;
  feedback_bits_ = other.feedback_bits_;
  xts_first_unit_ = other.xts_first_unit_;
  xts_unit_length_ = other.xts_unit_length_;
  options_ = other.options_;
  key_.Assign(other.key_);
  iv_.Assign(other.iv_);
  // If no clone results, cipher_ stays null and the data calls answer the kFailed that EndMessage
  // set.
  if (other.cipher_) cipher_ = other.cipher_->Clone();
  if (cipher_) refusal_ = other.refusal_;
  return Status::Ok();
}

Status SymmetricCipher::Init(Algorithm algorithm, std::string_view key, std::string_view iv,
                             CipherDirection direction, CipherMode mode, PaddingMode padding,
                             std::string_view settings) {
  EndMessage();
  keyed_gcm_.reset();
  // Cleared before the checks, so that after a refused algorithm or key length InitAead finds no
  // key and refuses too.
  key_.Clear();
  direction_ = direction;
  VM_TRY(SetAlgorithm(algorithm));
  // SetAlgorithm has just put in the algorithm's own mode and padding, which stay unless the
  // caller names others.
  if (mode > CipherMode::kDefault) mode_ = mode;
  if (padding > PaddingMode::kDefault) padding_ = padding;

  // XTS takes two keys in one, and checks them itself.
  const bool xts = algorithm == Algorithm::kAes && mode_ == CipherMode::kXts;
  if (!xts && !RowOf(algorithm).keys.Admit(BitsOf(key))) return error::kBadKeyLength;
  key_.Assign(key);
  // Depends on mode_, which must be settled by now. The IV is measured against the algorithm's
  // sizes, not against a BlockSize setting, which is read only afterwards.
  if (!iv.empty()) VM_TRY(SetInitVector(iv));
  if (!settings.empty()) VM_TRY(ApplySettings(settings));
  // InitAead may still bring the IV.
  if (algorithm == Algorithm::kAesGcm && iv_.empty()) return Status::Ok();
  return xts ? BeginXts() : Begin(false);
}

void SymmetricCipher::EndMessage() {
  // Begin makes an AesGcm for every message of AES-GCM; the key is Init's, which drops it.
  if (cipher_ && algorithm_ == Algorithm::kAesGcm && mode_ == CipherMode::kGcm) {
    // The cast holds because Begin makes nothing but an AesGcm for this algorithm and mode.
    // Changing algorithm_ or mode_ while cipher_ is set would break it.
    keyed_gcm_.reset(static_cast<AesGcm*>(cipher_.release()));
  }
  cipher_.reset();
  refusal_ = error::kFailed;
  carry_.Clear();
}

Status SymmetricCipher::SetAlgorithm(Algorithm algorithm) {
  // Tested before any member changes, since RowOf indexes the table without a check.
  if (static_cast<size_t>(algorithm) >= std::size(kAlgorithms)) return error::kUnknownAlgorithm;
  algorithm_ = algorithm;
  block_bits_ = feedback_bits_ = RowOf(algorithm).blocks.least;
  mode_ = algorithm == Algorithm::kAesGcm ? CipherMode::kGcm : CipherMode::kCbc;
  padding_ = PaddingMode::kNoPadding;
  xts_first_unit_ = xts_unit_length_ = 0;
  if (algorithm == Algorithm::kAesGcm || algorithm == Algorithm::kAesOcb)
    tag_length_ = kDefaultTagLength;
  return Status::Ok();
}

// ECB has no use for an IV, so one is accepted and dropped. For stream and authenticated ciphers
// any length is stored, and it is left to Begin to refuse one that does not fit.
Status SymmetricCipher::SetInitVector(std::string_view iv) {
  if (RowOf(algorithm_).kind == Kind::kBlock) {
    if (mode_ == CipherMode::kEcb) return Status::Ok();
    if (mode_ != CipherMode::kGcm) VM_TRY(CheckBlockSize(BitsOf(iv)));
  }
  iv_.Assign(iv);
  return Status::Ok();
}

Status SymmetricCipher::CheckBlockSize(int64_t bits) const {
  const AlgorithmRow& row = RowOf(algorithm_);
  const bool admitted =
      row.kind == Kind::kBlock ? row.blocks.Admit(bits) : row.kind == Kind::kStream || bits == 0;
  return admitted ? Status::Ok() : error::kBadBlockSize;
}

Status SymmetricCipher::SetTagLength(int64_t bits) {
  // A length of 0 passes except for AES-OCB. With AES-GCM, encryption then makes a tag of 12
  // bytes, while decryption ends in kTagMismatch.
  bool admitted = bits >= 0;
  if (algorithm_ == Algorithm::kAesOcb) {
    admitted = Sizes{8, 128}.Admit(bits);
  } else if (algorithm_ == Algorithm::kAesGcm && bits != 0) {
    admitted = (mode_ == CipherMode::kGcm && Sizes{96, 128}.Admit(bits)) ||
               (mode_ == CipherMode::kShortTagAead && Sizes{8, 128}.Admit(bits));
  }
  if (!admitted) return error::kBadTagLength;
  tag_length_ = bits / 8;
  return Status::Ok();
}

Status SymmetricCipher::ApplySettings(std::string_view settings) {
  constexpr SplitOptions kOptions = {.skip_empty = true, .trim_blanks = true};
  for (const auto& item : StringList::Split(settings, ",", kOptions)) {
    const StringList parts = StringList::Split(item, "=", kOptions);
    // An item that does not split into exactly a name and a value, such as "BlockSize=", is
    // skipped. The first error ends the loop, and the settings before it stay in force.
    if (parts.size() == 2) VM_TRY(ApplySetting(parts.GetItem(0), TextToLong(parts.GetItem(1))));
  }
  return Status::Ok();
}

Status SymmetricCipher::ApplySetting(std::string_view name, int64_t value) {
  // For the settings kept as int. The XTS unit number and the ChaCha20 counter have 64 bits and
  // take `value` itself.
  const int number = static_cast<int>(value);
  if (EqualsNoCase(name, "AESXTSInitialTweak")) {
    xts_first_unit_ = value;
  } else if (EqualsNoCase(name, "AESXTSDataUnitLength")) {
    xts_unit_length_ = number;
  } else if (EqualsNoCase(name, "ChaChaInitialCounter")) {
    options_.chacha_initial_counter = value;
  } else if (EqualsNoCase(name, "ChaCha20Algorithm")) {
    options_.extended_chacha = number != 0;
  } else if (EqualsNoCase(name, "Salsa20Algorithm")) {
    // Only 1 selects XSalsa20 with its nonce of 24 bytes; other numbers select Salsa20 with 8.
    options_.extended_salsa = number == 1;
  } else if (EqualsNoCase(name, "SalsaRounds")) {
    if (number != 8 && number != 12 && number != 20) return error::kBadRoundCount;
    options_.salsa_rounds = number;
  } else if (EqualsNoCase(name, "TeaRounds")) {
    options_.tea_rounds = number;
  } else if (EqualsNoCase(name, "XTEAAlgorithm")) {
    options_.standard_xtea = number != 0;
  } else if (EqualsNoCase(name, "BlockSize")) {
    VM_TRY(CheckBlockSize(number));
    block_bits_ = number;
  } else if (EqualsNoCase(name, "FeedbackSize")) {
    // BeginBlockMode asks only whether this is 8.
    feedback_bits_ = number;
  }
  return Status::Ok();
}

// Builds cipher_ from the members. An error makes the calling Init or InitAead fail; where
// refusal_ is set instead, that call succeeds and the data calls report the problem.
Status SymmetricCipher::Begin(bool raw_tag) {
  switch (algorithm_) {
    case Algorithm::kRc4:
      cipher_ = std::make_unique<Rc4>(key_);
      return Status::Ok();
    case Algorithm::kChaCha20:
    case Algorithm::kChaCha20Poly1305:
      return BeginChaCha20(raw_tag);
    case Algorithm::kSalsa20:
      return BeginSalsa20();
    case Algorithm::kAesGcm:
      if (iv_.empty()) return error::kFailed;
      if (mode_ == CipherMode::kGcm && keyed_gcm_) {
        // Init drops keyed_gcm_, so one that is still here has the current key and needs just the
        // IV, AAD and direction of the new message.
        keyed_gcm_->Restart(iv_, aad_, direction_);
        cipher_ = std::move(keyed_gcm_);
      } else if (mode_ == CipherMode::kGcm) {
        cipher_ = std::make_unique<AesGcm>(key_, iv_, aad_, direction_);
      } else {
        refusal_ = error::kUnknownAlgorithm;
      }
      return Status::Ok();
    case Algorithm::kAesOcb:
      if (iv_.size() > AesOcb::kMaxNonceSize) return error::kBadBlockSize;
      // OCB works the tag length into its nonce block, so the length must be known before any data
      // is processed.
      cipher_ = std::make_unique<AesOcb>(key_, iv_, aad_, tag_length_, direction_);
      return Status::Ok();
    default:
      return BeginBlockMode();
  }
}

std::unique_ptr<BlockCipher> SymmetricCipher::MakeBlockCipher() const {
  // A mode such as OFB runs the block cipher forwards even to decrypt, so the direction of the key
  // depends on the mode too.
  const CipherDirection direction = KeyDirection(mode_, direction_);
  const size_t block_size = block_bits_ / 8;
  switch (algorithm_) {
    case Algorithm::kDes:
    case Algorithm::kTripleDes:
      return std::make_unique<Des>(key_, direction);
    case Algorithm::kCast128:
      return std::make_unique<Cast128>(key_, direction);
    case Algorithm::kBlowfish:
      return std::make_unique<Blowfish>(key_, direction);
    case Algorithm::kTwofish:
      return std::make_unique<Twofish>(key_, direction);
    case Algorithm::kIdea:
      return std::make_unique<Idea>(key_, direction);
    case Algorithm::kRc2:
      return std::make_unique<Rc2>(key_, direction);
    case Algorithm::kTea:
      return std::make_unique<Tea>(key_, options_.tea_rounds, direction);
    case Algorithm::kXtea:
      return std::make_unique<Xtea>(key_, options_.tea_rounds, options_.standard_xtea, direction);
    case Algorithm::kXxtea:
      return std::make_unique<BlockTea>(key_, block_size, direction);
    default:
      // Just AES and Rijndael get here, and Rijndael with blocks of 128 bits is AES.
      if (block_size == Aes::kBlockSize) return std::make_unique<Aes>(key_, direction);
      return std::make_unique<Rijndael>(key_, block_size, direction);
  }
}

Status SymmetricCipher::BeginBlockMode() {
  auto mode = MakeBlockMode(MakeBlockCipher(), mode_, direction_, iv_, feedback_bits_ == 8);
  if (!mode) {
    refusal_ = error::kUnsupportedCipherMode;
  } else if (padding_ == PaddingMode::kNoPadding || mode_ == CipherMode::kOfb ||
             mode_ == CipherMode::kCts) {
    // OFB makes a keystream and CTS steals ciphertext, so neither needs whole blocks and padding_
    // is ignored for them.
    cipher_ = std::move(mode);
  } else {
    cipher_ = AddPadding(std::move(mode), block_bits_ / 8, padding_, direction_);
  }
  return Status::Ok();
}

Status SymmetricCipher::BeginXts() {
  AesXts xts;
  VM_TRY(xts.Init(key_, direction_));
  if (xts_first_unit_ > 0) xts.SetDataUnitNumber(xts_first_unit_);
  if (xts_unit_length_ > 0) VM_TRY(xts.SetDataUnitLength(xts_unit_length_));
  // Set last, so that an error above leaves no cipher behind.
  cipher_ = std::make_unique<XtsMode>(xts);
  return Status::Ok();
}

Status SymmetricCipher::BeginChaCha20(bool raw_tag) {
  // SetInitVector lets a stream nonce of any length through, so its length is checked here.
  const bool nonce_fits =
      options_.extended_chacha ? iv_.size() == 24 : iv_.size() == 8 || iv_.size() == 12;
  if (!nonce_fits) return error::kBadStreamNonce;
  const ChaCha20 stream(key_, iv_, options_.chacha_initial_counter);
  if (algorithm_ == Algorithm::kChaCha20) {
    cipher_ = std::make_unique<ChaCha20>(stream);
  } else {
    cipher_ = std::make_unique<ChaCha20Poly1305>(stream, aad_, raw_tag, direction_);
  }
  return Status::Ok();
}

Status SymmetricCipher::BeginSalsa20() {
  if (options_.extended_salsa && key_.size() != 32) return error::kBadStreamKey;
  if (iv_.size() != (options_.extended_salsa ? 24 : 8)) return error::kBadStreamNonce;
  cipher_ = std::make_unique<Salsa20>(key_, iv_, options_.salsa_rounds);
  return Status::Ok();
}

Status SymmetricCipher::ProcessPartial(std::string_view& data, StringBase& out) {
  if (!cipher_) return refusal_;
  const size_t usable = cipher_->Usable(data.size());
  VM_TRY(cipher_->Process(AsBytes(data).first(usable), out, false));
  // Moved on only after success, so on an error `data` still names all the input.
  data.remove_prefix(usable);
  return Status::Ok();
}

Status SymmetricCipher::ProcessFinal(std::string_view data, StringBase& out) {
  if (!cipher_) return refusal_;
  // Room for the padding, so that its block does not move a long output.
  if (out.empty()) out.Reserve(std::min(data.size() + 2 * kFullTagLength, StringBase::kMaxSize));
  VM_TRY(cipher_->Process(AsBytes(data), out, true));
  return RowOf(algorithm_).kind == Kind::kAead ? FinishAead(out) : Status::Ok();
}

Status SymmetricCipher::InitAead(std::string_view iv, int tag_length, std::string_view aad,
                                 bool raw_tag) {
  EndMessage();
  if (key_.empty()) return error::kFailed;
  if (RowOf(algorithm_).kind != Kind::kAead) return error::kUnknownAlgorithm;
  VM_TRY(SetTagLength(int64_t{tag_length} * 8));
  // Unlike in Init, an empty `iv` replaces the old one.
  iv_.Assign(iv);
  aad_.Assign(aad);
  return Begin(raw_tag);
}

Status SymmetricCipher::EncryptAead(std::string_view data, StringBase& out, bool final) {
  VM_TRY(CheckAead(CipherDirection::kEncrypt));
  const ByteString joined = TakeCarry(data);
  // `joined` owns the bytes that `data` now views, so it must live to the end of the call.
  if (!joined.empty()) data = joined;
  if (!final) return CarryOver(data, 0, out);
  VM_TRY(ProcessFinal(data, out));
  out.Append(tag_);
  return Status::Ok();
}

Status SymmetricCipher::DecryptAead(std::string_view data, StringBase& out, bool final) {
  VM_TRY(CheckAead(CipherDirection::kDecrypt));
  const ByteString joined = TakeCarry(data);
  if (!joined.empty()) data = joined;
  // The last tag_length_ bytes seen so far may be the tag, so they wait for the next call.
  if (!final) return CarryOver(data, tag_length_, out);
  if (data.size() < tag_length_) return error::kIncompleteBlock;
  tag_.Assign(data.substr(data.size() - tag_length_));
  return ProcessFinal(data.substr(0, data.size() - tag_length_), out);
}

Status SymmetricCipher::CheckAead(CipherDirection direction) const {
  if (!cipher_) return refusal_;
  if (RowOf(algorithm_).kind != Kind::kAead) return error::kUnknownAlgorithm;
  return direction == direction_ ? Status::Ok() : error::kFailed;
}

ByteString SymmetricCipher::TakeCarry(std::string_view data) {
  if (!carry_.empty()) carry_.Append(data);
  return std::move(carry_);
}

Status SymmetricCipher::CarryOver(std::string_view data, size_t held_back, StringBase& out) {
  // The minimum stops the subtraction at 0 when there is less data than must be held back.
  const size_t offered = data.size() - std::min(held_back, data.size());
  std::string_view rest = data.substr(0, offered);
  VM_TRY(ProcessPartial(rest, out));
  // `rest` is now what the cipher did not take. Of 50 bytes with 12 held back, 38 are offered; if
  // 32 are taken, `rest` has 6, and the 18 bytes from offset 32 are kept.
  carry_.Assign(data.substr(offered - rest.size()));
  return Status::Ok();
}

Status SymmetricCipher::FinishAead(StringBase& out) {
  // Must come before EndMessage, which gives the cipher away. The cast holds because ProcessFinal
  // comes here only for kAead algorithms.
  const Block128 full_tag = static_cast<AeadCipher&>(*cipher_).Finish();
  EndMessage();
  const bool poly1305 = algorithm_ == Algorithm::kChaCha20Poly1305;
  const size_t length = poly1305 ? kFullTagLength : tag_length_;
  if (direction_ == CipherDirection::kEncrypt) {
    tag_.Assign(AsText(full_tag).substr(0, length > 0 ? length : kDefaultTagLength));
    return Status::Ok();
  }
  // Without the test for 0, an empty prefix would equal an empty tag and any data would pass.
  // Comparing in constant time hides how many bytes matched.
  if (length > 0 && ConstantTimeEquals(AsText(full_tag).substr(0, length), tag_))
    return Status::Ok();
  // Erases the plaintext, also that of earlier calls, since emptying the string need not overwrite
  // its memory.
  SecureZero(out.data(), out.size());
  out.Clear();
  return poly1305 && tag_.empty() ? error::kMissingTag : error::kTagMismatch;
}

}  // namespace vellumark
