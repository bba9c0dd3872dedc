#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/byte_cursor.h"
#include "core/containers.h"
#include "core/inline_string.h"

namespace vellumark {

/// The handshake message types of RFC 8446 section 4 and RFC 5246 section 7.4 that the engine
/// handles. Every message starts with the type byte and a uint24 body length.
enum HandshakeType : int {
  kHelloRequest = 0,
  kClientHello = 1,
  kServerHello = 2,
  kNewSessionTicket = 4,
  kEndOfEarlyData = 5,
  kEncryptedExtensions = 8,
  kCertificate = 11,
  kServerKeyExchange = 12,
  kCertificateRequest = 13,
  kServerHelloDone = 14,
  kCertificateVerify = 15,
  kClientKeyExchange = 16,
  kFinished = 20,
  kKeyUpdate = 24,
  /// RFC 8446 section 4.4.1: the hash of the first ClientHello after a HelloRetryRequest.
  kMessageHash = 254,
};

/// The extension types whose bodies the codecs read or write, and those the hellos send.
enum ExtensionType : int {
  kServerNameExtension = 0,
  kSupportedGroupsExtension = 10,
  kEcPointFormatsExtension = 11,
  kSignatureAlgorithmsExtension = 13,
  kAlpnExtension = 16,
  kExtendedMasterSecretExtension = 23,
  kSessionTicketExtension = 35,
  kPreSharedKeyExtension = 41,
  kEarlyDataExtension = 42,
  kSupportedVersionsExtension = 43,
  kCookieExtension = 44,
  kPskKeyExchangeModesExtension = 45,
  kKeyShareExtension = 51,
  kRenegotiationInfoExtension = 0xFF01,
};

/// Appends the four-byte header of a handshake message with a zero length, to be patched by
/// PatchHandshakeLength once the body follows it.
void BeginHandshakeMessage(ByteCursor& out, int type);
/// Writes the body length of the message that starts at `start` into its header.
void PatchHandshakeLength(ByteCursor& out, size_t start = 0);

/// The one reader of the fields of a handshake message (RFC 8446 section 3): a number or a vector
/// that the bytes it covers do not hold whole fails with kNotEnoughData and consumes nothing, and
/// ExpectEnd fails the same way while bytes are left. A vector can be read as a reader over exactly
/// its own bytes, so that nothing inside it passes its end. The engine answers kNotEnoughData from
/// a handshake message with decode_error (RFC 8446 section 6.2, RFC 5246 section 7.2.2): a length
/// that does not end where it says, short or long, is the message's fault, never a shorter field.
class TlsReader {
 public:
  TlsReader() = default;
  explicit TlsReader(std::string_view data) : data_(data) {}

  /// The bytes not read yet, and those read.
  std::string_view rest() const { return data_.substr(position_); }
  std::string_view consumed() const { return data_.substr(0, position_); }
  size_t position() const { return position_; }
  bool empty() const { return position_ == data_.size(); }

  /// A big-endian number of 1 to 4 bytes.
  Status ReadUInt(int width, uint32_t& value);
  Status ReadUInt8(uint32_t& value) { return ReadUInt(1, value); }
  Status ReadUInt16(uint32_t& value) { return ReadUInt(2, value); }
  Status ReadUInt24(uint32_t& value) { return ReadUInt(3, value); }
  Status ReadUInt32(uint32_t& value) { return ReadUInt(4, value); }
  Status ReadBytes(size_t count, std::string_view& out);
  Status ReadBytes(size_t count, StringBase& out);
  /// A vector: a length of `length_width` bytes (1 to 3) and that many bytes.
  Status ReadVector(int length_width, std::string_view& out);
  Status ReadVector(int length_width, StringBase& out);
  Status ReadVector(int length_width, TlsReader& inner);
  /// kNotEnoughData while bytes are left: a field or a message ends where its last part does.
  Status ExpectEnd() const;

 private:
  std::string_view data_;
  size_t position_ = 0;
};

/// One key share: a NamedGroup and its key_exchange bytes (RFC 8446 section 4.2.8).
struct KeyShareEntry {
  /// -1 when there is none.
  int group = -1;
  ByteString key_exchange;
};

/// One extension as it stands on the wire: a type and an opaque body. The typed operations give
/// the body a meaning; the readers among them do not look at `type` unless they say so, since the
/// caller found the extension by type first. A reader takes the body whole or fails with
/// kNotEnoughData: each length must end where it says and the body where its last field does.
struct TlsExtension {
  void Set(int new_type, std::string_view data);
  /// The body becomes `data` behind a uint16 (width 2) or uint8 (width 1) length; any other width
  /// gives the bytes alone. SetPrefixed sets the type as well.
  void SetPrefixed(int new_type, std::string_view data, int prefix_width);
  void SetBody(std::string_view data, int prefix_width);
  /// "SupportedVersions" for type 43, "Unknown" for every other.
  std::string_view GetTypeName() const;
  void Reset() { body.Clear(); }

  /// server_name holding exactly one host_name (RFC 6066 section 3).
  void WriteServerName(std::string_view host);
  void WriteGroups(std::span<const int> groups);
  /// signature_algorithms from SignatureScheme ids (RFC 8446 section 4.2.3).
  void WriteSignatureSchemes(std::span<const int> schemes);
  /// The ALPN names of a comma-separated text (blanks trimmed, empty items dropped); a name of 256
  /// bytes or more is left out (RFC 7301 section 3.1).
  void WriteAlpn(std::string_view protocols);
  /// Appends the names, each after a comma when `protocols` is not empty. Other types: nothing.
  Status ReadAlpn(ByteString& protocols) const;
  /// supported_versions of a ClientHello: a uint8 length and uint16 versions.
  void WriteVersionList(std::span<const int> versions);
  /// Only for type 43; other types give nothing and success. The list holds one version or more.
  Status ReadVersionList(std::vector<int>& versions) const;
  /// supported_versions of a ServerHello.
  void WriteSelectedVersion(int version);
  /// The version of a body of exactly two bytes, unsigned; 0 for another type or another size.
  int ReadSelectedVersion() const;
  /// key_share of a ClientHello; `groups` and `keys` pair by index.
  void WriteKeyShares(std::span<const int> groups, std::span<const ByteString> keys);
  /// The entries of a ClientHello's key_share: a list whose length ends with the body.
  Status ReadKeyShares(std::vector<KeyShareEntry>& entries) const;
  /// key_share of a ServerHello: one entry.
  void WriteKeyShare(int group, std::string_view key);
  Status ReadKeyShare(KeyShareEntry& entry) const;
  /// One entry at the cursor: uint16 group, uint16 length, key.
  static Status ReadKeyShareEntry(TlsReader& in, KeyShareEntry& entry);
  /// key_share of a HelloRetryRequest.
  Status ReadSelectedGroup(int& group) const;
  void WriteCookie(std::string_view cookie);
  Status ReadCookie(ByteString& cookie) const;
  void WriteSelectedIdentity(int index);
  Status ReadSelectedIdentity(int& index) const;
  void WriteMaxEarlyData(uint32_t size);
  Status ReadMaxEarlyData(uint32_t& size) const;
  /// A uint16 byte length, even, and the uint16 values that it covers, which end the body
  /// (supported_groups, signature_algorithms).
  Status ReadUInt16List(std::vector<int>& values) const;
  /// server_name of a ClientHello (RFC 6066 section 3): the first host_name, empty when there is
  /// none; every entry must be whole inside the list, and the list must end the body.
  Status ReadServerName(std::string_view& host) const;
  /// One value behind a uint16 (width 2) or uint8 (width 1) length; any other width reads nothing.
  static Status ReadPrefixed(std::string_view data, int prefix_width, ByteString& out);

  int type = 0;
  ByteString body;
};

/// The extension block of a message, in wire order, duplicates included.
class ExtensionList {
 public:
  /// The first type that occurs twice, or -1 when each occurs once.
  int FirstRepeatedType() const;
  /// The first extension of the type, or null.
  TlsExtension* Find(int type);
  const TlsExtension* Find(int type) const;
  /// The first of the type, or when there is none and `create` is set, a new empty one at the end.
  TlsExtension* FindOrAdd(int type, bool create = true);
  /// Appends an empty extension of the type and returns it.
  TlsExtension& Append(int type);
  /// Reads a block: a uint16 total length, then extensions that fill it exactly.
  Status Parse(TlsReader& in);
  /// Appends the block: its uint16 length and every extension.
  void Write(ByteCursor& out) const;
  void Clear() { extensions_.clear(); }

  bool empty() const { return extensions_.empty(); }
  size_t size() const { return extensions_.size(); }
  const TlsExtension& operator[](size_t index) const { return extensions_[index]; }
  TlsExtension& operator[](size_t index) { return extensions_[index]; }
  auto begin() const { return extensions_.begin(); }
  auto end() const { return extensions_.end(); }

 private:
  ObjectArray<TlsExtension> extensions_;
};

/// A ClientHello body (RFC 8446 section 4.1.2, RFC 5246 section 7.4.1.2). Parse and Write leave
/// `raw_message` alone; the server keeps the message as received there.
struct ClientHelloMessage {
  /// Reads the body at data[offset...], which must end with it, and on success advances offset to
  /// the end. The extension block is read when anything follows the compression methods (RFC 5246
  /// section 7.4.1.2).
  Status Parse(std::string_view data, size_t& offset);
  /// Appends the body; the extension block is always written.
  void Write(ByteCursor& out) const;
  TlsExtension* FindExtension(int type) { return extensions.Find(type); }
  /// supported_versions when present, else the versions that `version` implies (RFC 8446
  /// appendix D.2): 0x0303 and up give 0x0303 down to 0x0300.
  Status GetSupportedVersions(std::vector<int>& versions) const;
  void Reset();

  int version = 0;
  ByteString random;
  ByteString session_id;
  std::vector<int> cipher_suites;
  std::vector<int> compression_methods;
  ExtensionList extensions;
  ByteString raw_message;
};

/// A ServerHello or HelloRetryRequest body (RFC 8446 section 4.1.3, RFC 5246 section 7.4.1.3).
struct ServerHelloMessage {
  /// As ClientHelloMessage::Parse; a supported_versions that is not one version fails too.
  Status Parse(std::string_view data, size_t& offset);
  void Write(ByteCursor& out) const;
  void Reset();

  bool HasExtension(int type) const { return extensions.Find(type) != nullptr; }
  /// supported_versions when present, else `version`.
  int GetVersion() const;
  /// "TLS1.2" and its like, or "Unknown (n)".
  ByteString GetVersionName() const;
  /// The names of the ALPN extension, appended; nothing when it is absent.
  Status GetAlpn(ByteString& protocols) const;
  /// pre_shared_key's selected identity; -1 when absent.
  Status GetSelectedIdentity(int& index) const;
  /// The HelloRetryRequest form of key_share; -1 when absent.
  Status GetSelectedGroup(int& group) const;
  /// The ServerHello form of key_share; group -1 and no key when absent.
  Status GetKeyShare(KeyShareEntry& entry) const;
  /// Emptied when there is no cookie.
  Status GetCookie(ByteString& cookie) const;

  int version = 0;
  ByteString random;
  ByteString session_id;
  int cipher_suite = 0;
  int compression_method = 0;
  ExtensionList extensions;
};

/// The name of a protocol version: "SSL3.0", "TLS1.0" to "TLS1.3", else "Unknown (n)".
ByteString VersionName(int version);

/// The Certificate message, TLS 1.3 form (RFC 8446 section 4.4.2) or earlier (RFC 5246 section
/// 7.4.2). Entries of length 0 are skipped when read; in TLS 1.3 each entry has its extensions.
/// Each Parse of a message reads the body from data[offset...] to its end, or fails.
struct CertificateMessage {
  Status Parse(std::string_view data, size_t& offset);
  /// An entry without its own list in `entry_extensions` gets an empty extension block.
  void Write(ByteCursor& out) const;

  bool is_tls13 = false;
  ByteString request_context;
  ObjectArray<ByteString> certificates;
  ObjectArray<ExtensionList> entry_extensions;
};

/// The TLS 1.3 CertificateRequest (RFC 8446 section 4.3.2); its extension block must be present.
struct CertificateRequestMessage {
  Status Parse(std::string_view data, size_t& offset);
  void Write(ByteCursor& out) const;

  ByteString request_context;
  ExtensionList extensions;
};

/// CertificateVerify of TLS 1.3, and the digitally-signed form of TLS 1.2, which has the same
/// layout (RFC 8446 section 4.4.3, RFC 5246 section 4.7).
struct CertificateVerifyMessage {
  Status Parse(std::string_view data, size_t& offset);
  void Write(ByteCursor& out) const;

  int signature_scheme = 0;
  ByteString signature;
};

/// The TLS 1.3 NewSessionTicket (RFC 8446 section 4.6.1). With `is_tls13` false it reads and
/// writes nothing: the TLS 1.2 form is read field by field by its handler.
struct NewSessionTicketMessage {
  static constexpr uint32_t kDefaultLifetime = 604800;

  /// The defaults: a lifetime of seven days, a fresh random age_add, no nonce.
  explicit NewSessionTicketMessage(bool tls13 = true);
  void Reset();
  Status Parse(std::string_view data, size_t& offset);
  void Write(ByteCursor& out) const;
  /// Sets the early_data extension, adding it when missing.
  void SetMaxEarlyData(uint32_t size);
  /// 0 when early_data is absent.
  Status GetMaxEarlyData(uint32_t& size) const;

  bool is_tls13 = true;
  uint32_t lifetime = kDefaultLifetime;
  uint32_t age_add = 0;
  ByteString nonce;
  ByteString ticket;
  ExtensionList extensions;
};

}  // namespace vellumark
