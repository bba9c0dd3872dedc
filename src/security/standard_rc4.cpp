// The password algorithms of revisions 2 to 4 (ISO 32000-1, 7.6.3.3 and 7.6.3.4).

#include "crypto/hash/digest.h"
#include "crypto/random/random_source.h"
#include "security/ciphers.h"
#include "security/standard_handler.h"

namespace vellumark {
namespace {

constexpr size_t kEntrySize = 32;
/// From revision 3 on, MD5 runs 50 times more over its own result (algorithm 2, step f) and RC4
/// 19 times more with altered keys (algorithm 3, step g).
constexpr int kMd5Rounds = 51;
constexpr int kRc4Rounds = 20;
// The length is passed because the bytes include zeros, at the first of which a plain C string
// would end.
constexpr std::string_view kPadding(
    "\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08"
    "\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A",
    kEntrySize);

// Appends the whole padding and cuts at 32 bytes, so "abc" is followed by the first 29 padding
// bytes, an empty password becomes the padding itself, and bytes past the 32nd are dropped. A
// password that is already padded comes back unchanged.
ByteString PadPassword(std::string_view password) {
  ByteString padded = Concat(password, kPadding);
  padded.Resize(kEntrySize);
  return padded;
}

}  // namespace

size_t StandardSecurityHandler::KeySize() const {
  if (entries_.revision == kRevision40Bit) return kShortestKeySize;
  // V 4 keeps its lengths in the crypt filters, and they are all 128 bits.
  if (settings().crypt_version == kCryptVersionFilters) return kLongestKeySize;
  return static_cast<size_t>(settings().crypt_length / 8);
}

ByteString StandardSecurityHandler::StretchKey(std::string_view seed) const {
  Digest md5(DigestAlgorithm::kMd5);
  ByteString key = seed;
  for (int i = 0; i < (entries_.revision >= kRevisionRounds ? kMd5Rounds : 1); ++i) {
    key = md5.Compute(key);
    // The cut is inside the loop because each round hashes only the first KeySize() bytes of the
    // last result. Cutting once at the end would give another key whenever KeySize() is below 16.
    key.Resize(KeySize());
  }
  return key;
}

Status StandardSecurityHandler::RunRc4Rounds(std::string_view key, CipherDirection direction,
                                             ByteString& data) const {
  const int rounds = entries_.revision >= kRevisionRounds ? kRc4Rounds : 1;
  for (int i = 0; i < rounds; ++i) {
    ByteString round_key = key, result;
    for (uint8_t& byte : round_key.mutable_bytes()) {
      // Encryption alters the key with 0 up to 19 and decryption with 19 down to 0. With a single
      // round the value is 0 both ways, so revision 2 uses the key as it is.
      byte ^= direction == CipherDirection::kEncrypt ? i : rounds - 1 - i;
    }
    VM_TRY(PdfCiphers::Rc4(round_key, data, result));
    data = result;
  }
  return Status::Ok();
}

Status StandardSecurityHandler::GetFirstDocumentId(ByteString& out) const {
  if (!document()) return NotBound();
  PdfArray* id = nullptr;
  VM_TRY(document()->GetDocumentId(id));
  PdfObject* first = id ? id->Find(0) : nullptr;
  // Without an ID `out` keeps what it held, so callers pass an empty string.
  if (first) out = As<PdfString>(first) ? As<PdfString>(first)->GetValue() : first->Text();
  return Status::Ok();
}

// Algorithm 2.
Status StandardSecurityHandler::ComputeEncryptionKey(std::string_view password,
                                                     ByteString& key) const {
  ByteString id;
  VM_TRY(GetFirstDocumentId(id));
  char p[4];
  // P goes in as four bytes, lowest first: -44 is 0xFFFFFFD4 and is hashed as D4 FF FF FF.
  StoreLe(p, static_cast<uint32_t>(entries_.permissions));
  const bool clear_metadata = entries_.revision >= kRevisionRounds && !settings().encrypt_metadata;
  key = StretchKey(Concat(PadPassword(password), entries_.owner.view().substr(0, kEntrySize),
                          std::string_view(p, sizeof p), id,
                          clear_metadata ? "\xFF\xFF\xFF\xFF" : ""));
  return Status::Ok();
}

// Algorithms 4 and 5, without the arbitrary tail.
Status StandardSecurityHandler::ComputeUserEntry(std::string_view password, ByteString& out) const {
  if (entries_.revision < kRevision40Bit) {
    return SetError(error::kUnsupportedRevision,
                    Concat("Unsupported revision: ", entries_.revision));
  }
  ByteString key, id;
  VM_TRY(ComputeEncryptionKey(password, key));
  VM_TRY(GetFirstDocumentId(id));
  // Revision 2 encrypts the 32 padding bytes, later ones a 16-byte MD5, so the size of `out`
  // depends on the revision.
  out = entries_.revision == kRevision40Bit ? ByteString(kPadding)
                                            : Digest::Hash(DigestAlgorithm::kMd5, {kPadding, id});
  return RunRc4Rounds(key, CipherDirection::kEncrypt, out);
}

// Algorithm 7.
Status StandardSecurityHandler::RecoverUserPassword(std::string_view owner_password,
                                                    ByteString& out) const {
  // The result is still padded to 32 bytes. A wrong owner password is not noticed here and just
  // yields other bytes.
  out = entries_.owner.view().substr(0, kEntrySize);
  return RunRc4Rounds(StretchKey(PadPassword(owner_password)), CipherDirection::kDecrypt, out);
}

Status StandardSecurityHandler::MakeRc4Entries() {
  // Algorithm 3.
  const ByteString& owner_password = owner_password_.empty() ? user_password_ : owner_password_;
  // O has to be complete before the calls below, because ComputeEncryptionKey hashes it together
  // with P.
  entries_.owner = PadPassword(user_password_);
  VM_TRY(RunRc4Rounds(StretchKey(PadPassword(owner_password)), CipherDirection::kEncrypt,
                      entries_.owner));

  VM_TRY(ComputeUserEntry(user_password_, entries_.user));
  // Fills U up to 32 bytes: 16 random ones after an MD5 result, none for revision 2.
  VM_TRY(RandomSource::Shared().Fill(entries_.user.Extend(kEntrySize - entries_.user.size())));
  return ComputeEncryptionKey(user_password_, file_key_);
}

}  // namespace vellumark
