#pragma once

#include <string_view>

#include "core/containers.h"
#include "core/string_list.h"

/// PEM armour (RFC 7468) and its four-dash form (RFC 4716), whatever the content.
namespace vellumark {

namespace pem_label {
inline constexpr std::string_view kCertificate = "CERTIFICATE";
inline constexpr std::string_view kPublicKey = "PUBLIC KEY";
inline constexpr std::string_view kPrivateKey = "PRIVATE KEY";
inline constexpr std::string_view kEncryptedPrivateKey = "ENCRYPTED PRIVATE KEY";
inline constexpr std::string_view kRsaPrivateKey = "RSA PRIVATE KEY";
inline constexpr std::string_view kRsaPublicKey = "RSA PUBLIC KEY";
inline constexpr std::string_view kDsaPrivateKey = "DSA PRIVATE KEY";
inline constexpr std::string_view kDsaPublicKey = "DSA PUBLIC KEY";
inline constexpr std::string_view kEcPrivateKey = "EC PRIVATE KEY";
inline constexpr std::string_view kOpenSshPrivateKey = "OPENSSH PRIVATE KEY";
inline constexpr std::string_view kSsh2PrivateKey = "SSH2 ENCRYPTED PRIVATE KEY";
inline constexpr std::string_view kSsh2PublicKey = "SSH2 PUBLIC KEY";
inline constexpr std::string_view kSecurityKey = "SECURITY KEY";
}  // namespace pem_label

/// How a block is written.
struct PemLayout {
  static constexpr int kDefaultLineLength = Base64Format::kPemLineLength;

  /// 4 gives the form of RFC 4716.
  int dash_count = 5;
  /// kDefaultLineLength unless it is a positive multiple of 4.
  int line_length = kDefaultLineLength;
  /// Header lines, joined by CR LF.
  std::string_view headers = {};
};

/// Armoured text, or the decoded body of a block.
class PemBlock : public ByteString {
 public:
  using ByteString::ByteString;

  /// Every line ends with CR LF.
  void SetArmoured(std::string_view label, std::string_view data, const PemLayout& layout = {});
  /// Becomes the body of the first block with that label, all of a text without it decoded as
  /// base64, or binary input as it is.
  void ExtractBody(std::string_view label, std::string_view text);
};

/// One block of a PEM text.
struct PemEntry {
  ByteString label;
  /// The header lines, joined by CR LF.
  ByteString headers;
  ByteString body;
};

namespace CertKeyUtil {

ByteString EncodePem(std::string_view data, std::string_view label, const PemLayout& layout = {});

/// The longest body text of a block. The largest keys take a few kilobytes and certificate
/// bundles a few megabytes; a longer body is refused before it is decoded.
inline constexpr size_t kMaxPemBodyText = size_t{16} << 20;
/// How `error` of ReadPemBlocks begins for such a body; the block's label follows.
inline constexpr std::string_view kPemBodyTooLarge = "PEM body too large: ";

/// The complete blocks up to the first malformed one, of which `error` tells. Text between blocks
/// is skipped.
ObjectArray<PemEntry> ReadPemBlocks(std::string_view text, ByteString* error = nullptr);

/// Name, value, name, value, with continued lines joined.
StringList ParsePemHeaders(std::string_view headers);

/// Whether the input is one DER SEQUENCE and nothing else. PEM text inside such input belongs to
/// one of its fields.
bool IsWholeDer(std::string_view data);

/// Whether the input is to be taken as it is rather than as armour or base64.
bool IsBinary(std::string_view data);

}  // namespace CertKeyUtil
}  // namespace vellumark
