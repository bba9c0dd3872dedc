/*
 * Catalogues the TLS cipher suites and protects records with a chosen one. A suite's traits are
 * not tabled but read from its name: the constructor finds the row of an id, and Describe takes
 * the key exchange, cipher, MAC and lowest version out of the text. Lookups and enabled lists draw
 * on one catalogue that is built at first use. SetKeys must come before Encrypt or Decrypt, and
 * SetMacKey before RecordMac; an AEAD suite also needs SetAeadParameters for each record. The HKDF
 * functions use no state of a suite.
 */
#include "tls/cipher_suite.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "crypto/cipher/cipher_types.h"
#include "crypto/provider/crypto_provider.h"

namespace vellumark {

namespace {

/// Where a suite stands in the catalogue: a rank above 0 among those offered for "*", or one of
/// these.
constexpr int kNameOnly = 0;
// Suites with a negative place can be looked up by id or name, but "*" does not offer them.
constexpr int kNamedOnly = -1;
constexpr int kNamedOnlyAnonInCapitals = -2;

// A row left at kNameOnly serves FormatCipherSuiteName alone; the constructor refuses its id.
struct SuiteRow {
  int id;
  std::string_view name;
  int place = kNameOnly;

  constexpr bool known() const { return place != kNameOnly; }
};

constexpr SuiteRow kSuiteRows[] = {
#include "tls/cipher_suite_names.inc"
};

// Counted at compile time, so a ranked row added to the included table lengthens the default list
// by itself.
constexpr size_t kSupportedCount =
    std::ranges::count_if(kSuiteRows, [](const SuiteRow& row) { return row.place > 0; });

/// Each rank from 1 to the count once: the order of the default list is whole.
constexpr bool RanksAreWhole() {
  for (size_t rank = 1; rank <= kSupportedCount; ++rank) {
    if (std::ranges::count_if(kSuiteRows, [&](const SuiteRow& row) {
          return row.place == static_cast<int>(rank);
        }) != 1) {
      return false;
    }
  }
  return true;
}
// KnownSuites uses each rank as an index. With the ranks 1, 2 and 4 the count would be 3, so slot
// 2 would stay empty and rank 4 would write past the end.
static_assert(RanksAreWhole());

/// The catalogue's spelling of a known suite's name.
ShortString CatalogueName(const SuiteRow& row) {
  // The row keeps its own spelling, which FormatCipherSuiteName prints; just the copy is changed.
  ShortString name(row.name);
  if (row.place == kNamedOnlyAnonInCapitals) name.ReplaceAll("_anon_", "_ANON_");
  return name;
}

/// The key exchange between "TLS_" and "_WITH_".
struct KeyExchangeRow {
  std::string_view word;
  KeyExchangeKind kind;
};

// Words are compared whole, so "RSA" does not match "ECDHE_RSA". Anonymous DH stands here in both
// spellings because CatalogueName may have put it in capitals.
constexpr KeyExchangeRow kKeyExchanges[] = {
    {"RSA", KeyExchangeKind::kRsa},
    {"RSA_EXPORT", KeyExchangeKind::kRsaExport},
    {"DH_DSS", KeyExchangeKind::kDhDss},
    {"DH_RSA", KeyExchangeKind::kDhRsa},
    {"DHE_DSS", KeyExchangeKind::kDheDss},
    {"DHE_DSS_EXPORT", KeyExchangeKind::kDheDssExport},
    {"DHE_RSA", KeyExchangeKind::kDheRsa},
    {"DHE_RSA_EXPORT", KeyExchangeKind::kDheRsaExport},
    {"DH_anon", KeyExchangeKind::kDhAnon},
    {"DH_ANON", KeyExchangeKind::kDhAnon},
    {"DH_anon_EXPORT", KeyExchangeKind::kDhAnonExport},
    {"ECDHE_ECDSA", KeyExchangeKind::kEcdheEcdsa},
    {"ECDHE_RSA", KeyExchangeKind::kEcdheRsa},
    {"ECDH_ECDSA", KeyExchangeKind::kEcdhEcdsa},
    {"ECDH_RSA", KeyExchangeKind::kEcdhRsa},
    {"ECDH_ANON", KeyExchangeKind::kEcdhAnon},
};

// Describe searches the suite's name for `word` and stores `bits` / 8 as the key length: 3DES
// gives 24 bytes, DES40 gives 5. `cipher` is the name that BulkAlgorithm and GetIvLength compare
// with, so a new spelling must be added there too.
struct BulkRow {
  std::string_view word;
  std::string_view cipher;
  int bits;
};

// DES40_CBC before DES_CBC, which it does not contain, and 3DES_EDE_CBC before DES_CBC, which it
// does.
constexpr BulkRow kBulkCiphers[] = {
    {"AES_128_GCM", "AES-GCM", 128},
    {"AES_256_GCM", "AES-GCM", 256},
    {"AES_128_CBC", "AES", 128},
    {"AES_256_CBC", "AES", 256},
    {"CHACHA20_POLY1305", "CHACHA20-POLY1305", 256},
    {"3DES_EDE_CBC", "3DES", 192},
    {"DES40_CBC", "DES", 40},
    {"DES_CBC", "DES", 64},
    {"RC4_128", "RC4", 128},
};

/// The known suites: those offered for "*" in their rank, then the others in the order of ids.
const std::vector<CipherSuite>& KnownSuites() {
  // Built once, on the first call, and not changed afterwards. Pointers and spans into it
  // therefore stay valid, which the Find functions and DefaultList rely on.
  static const std::vector<CipherSuite> suites = [] {
    std::vector<CipherSuite> list(kSupportedCount);
    for (const SuiteRow& row : kSuiteRows) {
      // Rank 1 goes to index 0, so the first kSupportedCount entries are the default list in order
      // of preference.
      if (row.place > 0) list[static_cast<size_t>(row.place - 1)] = CipherSuite(row.id);
    }
    for (const SuiteRow& row : kSuiteRows) {
      if (row.place < 0) list.emplace_back(row.id);
    }
    return list;
  }();
  return suites;
}

// SHA-1 is also the answer for an unset algorithm, but SetMacKey does not ask in that case.
DigestAlgorithm MacDigest(int mac_algorithm) {
  switch (mac_algorithm) {
    case kHmacMd5:
      return DigestAlgorithm::kMd5;
    case kHmacSha256:
      return DigestAlgorithm::kSha256;
    case kHmacSha512:
      return DigestAlgorithm::kSha512;
    case kHmacSha384:
      return DigestAlgorithm::kSha384;
    default:
      return DigestAlgorithm::kSha1;
  }
}

// A suite whose name matched no bulk cipher has an empty cipher name and gets nullopt, which
// KeyCiphers turns into an error.
std::optional<CipherEngineAlgorithm> BulkAlgorithm(std::string_view cipher) {
  if (cipher == "AES") return CipherEngineAlgorithm::kAes;
  if (cipher == "AES-GCM") return CipherEngineAlgorithm::kAesGcm;
  if (cipher == "CHACHA20-POLY1305") return CipherEngineAlgorithm::kChaCha20Poly1305;
  if (cipher == "3DES") return CipherEngineAlgorithm::kTripleDes;
  if (cipher == "DES") return CipherEngineAlgorithm::kDes;
  if (cipher == "RC4") return CipherEngineAlgorithm::kRc4;
  return std::nullopt;
}

// Folds ASCII letters only, whatever the locale; other bytes must be equal.
bool EqualsFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// Blanks around a name are cut and empty pieces dropped: "A; ;B;" gives "A" and "B".
StringList SplitNames(std::string_view text) {
  StringList out;
  while (true) {
    const size_t at = text.find(';');
    std::string_view piece = text.substr(0, at);
    while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t'))
      piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t')) piece.remove_suffix(1);
    if (!piece.empty()) out.Append(piece);
    if (at == std::string_view::npos) return out;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

CipherSuite::CipherSuite(int id) {
  for (const SuiteRow& row : kSuiteRows) {
    // An id without a known row falls through the loop and leaves the members at their defaults.
    // The search goes on past a name-only row, in case a known row has the same id.
    if (row.id != id || !row.known()) continue;
    id_ = id;
    Describe(CatalogueName(row));
    return;
  }
}

CipherSuite::~CipherSuite() = default;

// Take "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256": "_WITH_" is at 13, so the 9 characters from 4 on
// give "ECDHE_RSA". "AES_128_GCM" then sets AES-GCM with 16 key bytes, and the ending sets SHA-256
// and 0x0303 as the lowest version.
void CipherSuite::Describe(std::string_view name) {
  name_.Assign(name);
  // TLS 1.3 names hold no key exchange, because that version negotiates it apart from the suite.
  // They keep kNone.
  const bool tls13 = name.starts_with("TLS_AES_") || name.starts_with("TLS_CHACHA20_");
  key_exchange_ = KeyExchangeKind::kNone;
  if (!tls13) {
    const size_t with = name.find("_WITH_");
    // Without "_WITH_" the word runs to the end of the name and matches no row, so the kind stays
    // kNone.
    const std::string_view word = name.substr(4, with - 4);
    for (const KeyExchangeRow& row : kKeyExchanges) {
      if (row.word == word) key_exchange_ = row.kind;
    }
  }
  // The first match wins, so the order of the table decides where one word contains another.
  for (const BulkRow& row : kBulkCiphers) {
    if (name.find(row.word) == std::string_view::npos) continue;
    cipher_name_.Assign(row.cipher);
    key_length_ = row.bits / 8;
    break;
  }
  // "_SHA" matches just the SHA-1 names, since the longer hashes end in digits.
  if (name.ends_with("_SHA")) mac_algorithm_ = kHmacSha1;
  if (name.ends_with("_MD5")) mac_algorithm_ = kHmacMd5;
  if (name.ends_with("_SHA256")) mac_algorithm_ = kHmacSha256;
  if (name.ends_with("_SHA384")) mac_algorithm_ = kHmacSha384;
  // SHA-256 is the PRF hash for every other ending, "_SHA" and "_MD5" included. PrfHashFor decides
  // whether it applies at the negotiated version.
  prf_hash_ = name.ends_with("_SHA384") ? kPrfSha384 : kPrfSha256;
  if (tls13) {
    min_version_ = 0x0304;
  } else if (name.ends_with("_SHA256") || name.ends_with("_SHA384")) {
    min_version_ = 0x0303;
  } else {
    min_version_ = 0x0301;
  }
}

// Export kinds share the text of their full-strength kin. Ephemeral ECDH names its authentication,
// while ephemeral DH does not.
std::string_view CipherSuite::KeyExchangeName() const {
  switch (key_exchange_) {
    case KeyExchangeKind::kNone:
      return {};
    case KeyExchangeKind::kRsa:
    case KeyExchangeKind::kRsaExport:
      return "RSA";
    case KeyExchangeKind::kDhDss:
    case KeyExchangeKind::kDhRsa:
      return "DH";
    case KeyExchangeKind::kDheDss:
    case KeyExchangeKind::kDheDssExport:
    case KeyExchangeKind::kDheRsa:
    case KeyExchangeKind::kDheRsaExport:
      return "DH Ephemeral";
    case KeyExchangeKind::kDhAnon:
    case KeyExchangeKind::kDhAnonExport:
      return "DH Anonymous";
    case KeyExchangeKind::kEcdheEcdsa:
      return "ECDH Ephemeral ECDSA";
    case KeyExchangeKind::kEcdheRsa:
      return "ECDH Ephemeral RSA";
    case KeyExchangeKind::kEcdhEcdsa:
    case KeyExchangeKind::kEcdhRsa:
      return "ECDH";
    case KeyExchangeKind::kEcdhAnon:
      return "ECDH Anonymous";
  }
  return {};
}

ByteString CipherSuite::FormatNameAndId() const {
  // The longest text, " (0x", eight digits and ")", takes 13 characters and a terminator, so it
  // fits.
  char id[16];
  std::snprintf(id, sizeof id, " (0x%X)", static_cast<unsigned>(id_));
  return Concat(name_, id);
}

bool CipherSuite::IsExport() const {
  return key_exchange_ == KeyExchangeKind::kRsaExport ||
         key_exchange_ == KeyExchangeKind::kDheDssExport ||
         key_exchange_ == KeyExchangeKind::kDheRsaExport ||
         key_exchange_ == KeyExchangeKind::kDhAnonExport;
}

bool CipherSuite::IsAnonymous() const {
  return key_exchange_ == KeyExchangeKind::kDhAnon ||
         key_exchange_ == KeyExchangeKind::kDhAnonExport ||
         key_exchange_ == KeyExchangeKind::kEcdhAnon;
}

int CipherSuite::GetIvLength() const {
  // The TLS 1.3 ids are tested first, because their AES-GCM suites would otherwise get the 16 of
  // the next line.
  if (id_ == 0x1301 || id_ == 0x1302 || id_ == 0x1303) return 12;
  if (cipher_name_ == "AES" || cipher_name_ == "AES-GCM") return 16;
  if (cipher_name_ == "3DES" || cipher_name_ == "DES") return 8;
  if (cipher_name_ == "CHACHA20-POLY1305") return 12;
  // RC4 and a suite without a cipher end here, with 1 and not 0.
  return 1;
}

size_t CipherSuite::MacSize() const {
  // An AEAD cipher authenticates the record itself, so no separate MAC is added, although Describe
  // still set a MAC algorithm from the name.
  if (IsAead()) return 0;
  switch (mac_algorithm_) {
    case kHmacMd5:
      return 16;
    case kHmacSha256:
      return 32;
    case kHmacSha384:
      return 48;
    case kHmacSha512:
      return 64;
    default:
      return 20;
  }
}

int CipherSuite::PrfHashFor(int version) const {
  // The suite's own hash counts from TLS 1.2 on, and in DTLS 1.2 (0xFEFD). Earlier versions fix
  // the PRF to MD5 and SHA-1 together, whatever the suite.
  return version == 0x0303 || version == 0x0304 || version == 0xFEFD ? prf_hash_ : kPrfMd5Sha1;
}

// The algorithm and cipher name must be copied before the keys, because SetMacKey and SetKeys
// choose by them. The ciphers are not copied but keyed afresh from the stored key and IV, so the
// copy starts at that IV and not where `from` has got to in its stream.
Status CipherSuite::Assign(const CipherSuite& from) {
  id_ = from.id_;
  name_.Assign(from.name_);
  key_exchange_ = from.key_exchange_;
  mac_algorithm_ = from.mac_algorithm_;
  prf_hash_ = from.prf_hash_;
  key_length_ = from.key_length_;
  min_version_ = from.min_version_;
  cipher_name_.Assign(from.cipher_name_);
  VM_TRY(SetMacKey(from.mac_key_));
  VM_TRY(SetKeys(from.key_, from.iv_));
  SetAeadParameters(from.aead_nonce_, from.aead_additional_data_);
  return Status::Ok();
}

// An empty key, or a suite without a MAC algorithm, leaves no MAC, and RecordMac then returns an
// empty string.
Status CipherSuite::SetMacKey(std::string_view key) {
  mac_key_.Assign(key);
  mac_.reset();
  if (!key.empty() && mac_algorithm_ != 0) {
    mac_ = std::make_unique<Hmac>(MacDigest(mac_algorithm_), key);
  }
  return Status::Ok();
}

// Drops the MAC alone; the keys and ciphers from SetKeys stay.
void CipherSuite::Reset() {
  mac_key_.Clear();
  mac_.reset();
}

Status CipherSuite::SetKeys(std::string_view key, std::string_view iv) {
  key_.Assign(key);
  iv_.Assign(iv);
  // The old ciphers go first. After an empty key or a failure none is left, and Encrypt and
  // Decrypt fail instead of using an earlier key.
  encryptor_.reset();
  decryptor_.reset();
  if (key.empty()) return Status::Ok();
  return KeyCiphers();
}

Status CipherSuite::KeyCiphers() {
  const std::optional<CipherEngineAlgorithm> algorithm = BulkAlgorithm(cipher_name_);
  if (!algorithm) return error::kInvalidParameter;
  // Both are made in locals and handed over at the end, so the suite does not end up with one
  // direction keyed and the other not.
  auto encryptor = std::make_unique<SymmetricCipher>();
  auto decryptor = std::make_unique<SymmetricCipher>();
  if (IsAead()) {
    // The nonce changes with every record (SetAeadParameters); ChaCha20-Poly1305 is keyed then.
    if (*algorithm == CipherEngineAlgorithm::kAesGcm) {
      VM_TRY(encryptor->Init(*algorithm, key_, {}, CipherDirection::kEncrypt));
      VM_TRY(decryptor->Init(*algorithm, key_, {}, CipherDirection::kDecrypt));
    }
  } else {
    // No padding: the record layer pads and checks the padding itself.
    const CipherMode mode =
        *algorithm == CipherEngineAlgorithm::kRc4 ? CipherMode::kDefault : CipherMode::kCbc;
    // RC4 is a stream cipher and has no chaining mode, hence the default mode for it.
    VM_TRY(encryptor->Init(*algorithm, key_, iv_, CipherDirection::kEncrypt, mode,
                           PaddingMode::kNoPadding));
    VM_TRY(decryptor->Init(*algorithm, key_, iv_, CipherDirection::kDecrypt, mode,
                           PaddingMode::kNoPadding));
  }
  encryptor_ = std::move(encryptor);
  decryptor_ = std::move(decryptor);
  return Status::Ok();
}

// The MAC covers 13 header bytes and then the content: 8 of sequence number, 1 of type, 2 of
// version and 2 of length, high byte first. Both ends must build them alike. For version 0x0303
// and 300 bytes of content the last four are 03 03 01 2C. The length field has 16 bits, so content
// must stay below 65536 bytes.
ByteString CipherSuite::RecordMac(uint64_t sequence, uint8_t type, uint16_t version,
                                  std::string_view content) {
  if (!mac_) return {};
  uint8_t header[13];
  for (int i = 0; i < 8; ++i) header[i] = static_cast<uint8_t>(sequence >> (56 - 8 * i));
  header[8] = type;
  header[9] = static_cast<uint8_t>(version >> 8);
  header[10] = static_cast<uint8_t>(version);
  header[11] = static_cast<uint8_t>(content.size() >> 8);
  header[12] = static_cast<uint8_t>(content.size());
  mac_->Update({reinterpret_cast<const char*>(header), sizeof header});
  mac_->Update(content);
  return mac_->Final();
}

// If either part is empty the call changes nothing and the earlier values stay, so a caller must
// pass both in full for each record. A suite that is not AEAD ignores them.
void CipherSuite::SetAeadParameters(std::string_view nonce, std::string_view additional_data) {
  if (!IsAead() || nonce.empty() || additional_data.empty()) return;
  aead_nonce_.Assign(nonce);
  aead_additional_data_.Assign(additional_data);
}

Status CipherSuite::Encrypt(std::string_view data, StringBase& out) {
  if (!encryptor_) return error::kFailed;
  if (IsAead()) {
    if (cipher_name_ == "CHACHA20-POLY1305") {
      // KeyCiphers left this cipher without a key, so it is keyed here with the nonce of the
      // record.
      VM_TRY(encryptor_->Init(CipherEngineAlgorithm::kChaCha20Poly1305, key_, aead_nonce_,
                              CipherDirection::kEncrypt));
    }
    VM_TRY(encryptor_->InitAead(aead_nonce_, 16, aead_additional_data_));
    return encryptor_->EncryptAead(data, out);
  }
  std::string_view rest = data;
  VM_TRY(encryptor_->ProcessPartial(rest, out));
  // Bytes left over mean that the data was not a whole number of blocks, which the caller's
  // padding should have ensured.
  return rest.empty() ? Status::Ok() : error::kFailed;
}

Status CipherSuite::Decrypt(std::string_view data, StringBase& out) {
  if (!decryptor_) return error::kFailed;
  if (IsAead()) {
    if (cipher_name_ == "CHACHA20-POLY1305") {
      VM_TRY(decryptor_->Init(CipherEngineAlgorithm::kChaCha20Poly1305, key_, aead_nonce_,
                              CipherDirection::kDecrypt));
    }
    VM_TRY(decryptor_->InitAead(aead_nonce_, 16, aead_additional_data_));
    const size_t before = out.size();
    const Status opened = decryptor_->DecryptAead(data, out);
    // Text that failed authentication must not reach the caller, so `out` goes back to its earlier
    // length. What stood in it before the call is kept.
    if (!opened.ok()) out.Resize(before);
    return opened;
  }
  // This path checks neither MAC nor padding; both are left to the caller.
  std::string_view rest = data;
  VM_TRY(decryptor_->ProcessPartial(rest, out));
  return rest.empty() ? Status::Ok() : error::kFailed;
}

// SSL 3.0 pads the MAC key with 48 bytes for MD5 and 40 for SHA-1. Ssl3Pad1 is for the inner hash,
// Ssl3Pad2 for the outer.
void CipherSuite::Ssl3Pad1(ByteString& out) const {
  out.Assign(ByteString(mac_algorithm_ == kHmacMd5 ? 48 : 40, '\x36'));
}

void CipherSuite::Ssl3Pad2(ByteString& out) const {
  out.Assign(ByteString(mac_algorithm_ == kHmacMd5 ? 48 : 40, '\x5C'));
}

// The result belongs to the shared catalogue and holds no keys. To key a suite, a caller needs one
// of its own, for example through Assign.
const CipherSuite* CipherSuite::FindById(int id) {
  for (const CipherSuite& suite : LookupList()) {
    if (suite.id() == id) return &suite;
  }
  return nullptr;
}

// Case counts here, unlike in IsInList, and the spelling is the one from CatalogueName.
const CipherSuite* CipherSuite::FindByName(std::string_view name) {
  for (const CipherSuite& suite : LookupList()) {
    if (suite.name() == name) return &suite;
  }
  return nullptr;
}

// Gives -1 for a name that is not in the catalogue.
int CipherSuite::IdByName(std::string_view name) {
  const CipherSuite* suite = FindByName(name);
  return suite ? suite->id() : -1;
}

// This relies on KnownSuites placing the ranked suites first.
std::span<const CipherSuite> CipherSuite::DefaultList() {
  return std::span<const CipherSuite>(KnownSuites()).first(kSupportedCount);
}

std::span<const CipherSuite> CipherSuite::LookupList() { return KnownSuites(); }

bool CipherSuite::IsInDefaultList(std::string_view name) {
  for (const CipherSuite& suite : DefaultList()) {
    if (suite.name() == name) return true;
  }
  return false;
}

bool CipherSuite::IsInList(const StringArray& names) const {
  return std::ranges::any_of(names,
                             [&](std::string_view item) { return EqualsFolded(item, name_); });
}

// Turns a setting into ids, in the order in which they will be offered. An empty setting, or one
// with "*" anywhere in it, means the whole default list, and other names beside the "*" are
// ignored. Otherwise the setting's own order holds, and it may name suites outside the default
// list. The ids are appended to `out`, which is not cleared.
void CipherSuite::BuildEnabledList(std::string_view enabled, int max_version, bool allow_export,
                                   int protocols, StringList& out) {
  // A setting that names a suite many times is bounded, as the slots always were.
  constexpr size_t kSlots = 256;
  std::vector<const CipherSuite*> slots;
  if (enabled.find('*') == std::string_view::npos && !enabled.empty()) {
    for (std::string_view name : SplitNames(enabled)) {
      // The limit counts names before the filters below, so a suite that is dropped later still
      // uses a slot.
      if (slots.size() == kSlots) break;
      // Unknown names are skipped without an error.
      if (const CipherSuite* suite = FindByName(name)) slots.push_back(suite);
    }
  } else {
    for (const CipherSuite& suite : DefaultList()) slots.push_back(&suite);
  }
  for (const CipherSuite* suite : slots) {
    if (!allow_export && suite->IsExport()) continue;
    // With a highest version of 0x0302, for example, a suite that needs 0x0303 is left out.
    if (suite->min_version() > max_version) continue;
    // With exactly this value of `protocols`, the suites that need 0x0304 are the only ones left.
    if (protocols == 0x3000 && suite->min_version() < 0x0304) continue;
    out.AppendLong(suite->id());
  }
}

// Works on names where BuildEnabledList works on ids, and is stricter: a named suite outside the
// default list is dropped. Order and repeats are kept, and `out` is replaced.
void CipherSuite::FilterEnabledNames(std::string_view enabled, ByteString& out) {
  out.Clear();
  auto add = [&out](std::string_view name) {
    if (!out.empty()) out.AppendChar(';');
    out.Append(name);
  };
  if (enabled.empty() || enabled.find('*') != std::string_view::npos) {
    for (const CipherSuite& suite : DefaultList()) add(suite.name());
    return;
  }
  for (std::string_view name : SplitNames(enabled)) {
    if (IsInDefaultList(name)) add(name);
  }
}

bool CipherSuite::IsEccSuiteId(int id) {
  // The gap from 0xC01A to 0xC022 holds the SRP suites, which use no elliptic curves.
  return (id >= 0xC001 && id <= 0xC019) || (id >= 0xC023 && id <= 0xC032);
}

bool CipherSuite::ListHasEccSuite(const StringArray& ids) {
  return std::ranges::any_of(ids, [](std::string_view id) {
    int value = 0;
    // Expects plain decimal digits, the form that BuildEnabledList appends: "49199" becomes
    // 0xC02F, which is in the second range. An empty text counts as 0.
    for (char c : id) value = value * 10 + (c - '0');
    return IsEccSuiteId(value);
  });
}

// Writes the HkdfLabel structure of TLS 1.3: two bytes of length, then label and context, each
// after one byte with its size. Length 16, prefix "tls13 ", label "key" and no context give 00 10
// 09, "tls13 key" and 00. Prefix and label together, and the context, must each fit in 255 bytes.
// The bytes are appended, so `out` has to start empty.
void CipherSuite::BuildHkdfLabel(std::string_view label, int length, std::string_view context,
                                 std::string_view prefix, ByteString& out) {
  out.AppendChar(static_cast<char>((length >> 8) & 0xFF));
  out.AppendChar(static_cast<char>(length & 0xFF));
  out.AppendChar(static_cast<char>(prefix.size() + label.size()));
  out.Append(prefix);
  out.Append(label);
  out.AppendChar(static_cast<char>(context.size() & 0xFF));
  out.Append(context);
}

Status CipherSuite::HkdfExpandLabel(int hmac_algorithm, std::string_view secret,
                                    std::string_view label, std::string_view context, int length,
                                    std::string_view prefix, ByteString& out) {
  ByteString info;
  BuildHkdfLabel(label, length, context, prefix, info);
  // The MAC number is cast as it is, so it must be a valid CryptoAlgorithmId.
  return CryptoProvider::HkdfExpand(static_cast<CryptoAlgorithmId>(hmac_algorithm), secret, info,
                                    static_cast<size_t>(length), out);
}

// The secret is as long as the hash output. `context` goes into the label unchanged, so the caller
// passes the transcript's hash and not the messages.
Status CipherSuite::DeriveSecret(int hmac_algorithm, std::string_view secret,
                                 std::string_view label, std::string_view context,
                                 std::string_view prefix, ByteString& out) {
  const int length =
      CryptoProvider::GetAlgorithmOutputSize(static_cast<CryptoAlgorithmId>(hmac_algorithm));
  return HkdfExpandLabel(hmac_algorithm, secret, label, context, length, prefix, out);
}

// Searches the raw rows and not the catalogue, so name-only suites are named too, in the row's own
// spelling.
void FormatCipherSuiteName(int id, ByteString& out) {
  auto hex = [](uint32_t value, size_t width) {
    ByteString digits;
    // The loop runs at least once, so 0 gives one digit before padding.
    do {
      digits.Insert(0, std::string_view(&"0123456789abcdef"[value & 0xF], 1));
      value >>= 4;
    } while (value != 0);
    if (digits.size() < width) digits.Insert(0, ByteString(width - digits.size(), '0'));
    return digits;
  };
  for (const SuiteRow& row : kSuiteRows) {
    if (row.id != id) continue;
    // Ids are padded to four digits, or to six above 0xFFFF: 0x2F is shown as 0x002f.
    out.Assign(
        Concat(row.name, " (0x", hex(static_cast<uint32_t>(id), id > 0xFFFF ? 6 : 4).view(), ')'));
    return;
  }
  ByteString digits = hex(static_cast<uint32_t>(id), id < 65535 ? 4 : 0);
  // Whole bytes are shown, so 0x12345 becomes 012345.
  if (digits.size() % 2 == 1) digits.Insert(0, "0");
  out.Assign(Concat("Unknown (0x", digits.view(), ')'));
}

}  // namespace vellumark
