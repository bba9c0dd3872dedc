/*
 * Builds complete server handshake messages as byte strings from values that the caller has
 * already negotiated; nothing here chooses, checks or keeps state. Most writers follow one path:
 * BeginHandshakeMessage starts the message in a local cursor, the body follows, and Finish fills
 * in the length and copies the bytes out. MessageHash is the exception, because it writes its own
 * header.
 */
#include "tls/handshake/server_hello.h"

#include "core/byte_cursor.h"
#include "tls/handshake/handshake_codecs.h"

namespace vellumark::ServerHello {
namespace {

constexpr int kTls12 = 0x0303;
constexpr int kTls13 = 0x0304;

/// RFC 4492 section 5.2: the suites of the catalogue that use elliptic curves lie in these ranges.
bool IsEllipticCurveSuite(int suite) {
  // 0xC02F falls in the second range and counts, while 0xC01A to 0xC022 lie in the gap and 0x1301
  // lies below both.
  return (suite >= 0xC001 && suite <= 0xC019) || (suite >= 0xC023 && suite <= 0xC032);
}

// The length is known only after the body is complete, so this has to be the last step. The result
// is a copy because the cursor dies with its caller.
ByteString Finish(ByteCursor& out) {
  PatchHandshakeLength(out);
  return ByteString(out.data().view());
}

}  // namespace

ByteString Write12(const Hello12& hello) {
  ByteCursor out;
  BeginHandshakeMessage(out, kServerHello);
  out.WriteUInt16(static_cast<uint32_t>(hello.version));
  out.WriteBytes(hello.random);
  out.WriteUInt8(static_cast<uint32_t>(hello.session_id.size()));
  out.WriteBytes(hello.session_id);
  out.WriteUInt16(static_cast<uint32_t>(hello.cipher_suite));
  out.WriteUInt8(static_cast<uint32_t>(hello.compression_method));

  ExtensionList extensions;
  if (hello.ec_point_formats && IsEllipticCurveSuite(hello.cipher_suite)) {
    // The explicit size 1 keeps the zero byte, the uncompressed point format; a view made from the
    // bare literal would stop at the terminator and be empty.
    extensions.Append(kEcPointFormatsExtension).SetBody(std::string_view("\0", 1), 1);
  }
  if (hello.send_renegotiation_info) {
    // The client's data must come first, as the peer compares the bytes in that order. In a first
    // handshake both views are empty, and so is the joined value.
    const ByteString verify_data = Concat(hello.client_verify_data, hello.server_verify_data);
    extensions.Append(kRenegotiationInfoExtension).SetBody(verify_data, 1);
  }
  if (hello.extended_master_secret) extensions.Append(kExtendedMasterSecretExtension);
  if (!extensions.empty()) extensions.Write(out);
  return Finish(out);
}

ByteString Write13(const Hello13& hello) {
  ServerHelloMessage message;
  // TLS 1.3 freezes this field at the TLS 1.2 value; the version really chosen travels in
  // supported_versions below.
  message.version = kTls12;
  message.random.Assign(hello.random);
  message.session_id.Assign(hello.session_id);
  message.cipher_suite = hello.cipher_suite;
  message.compression_method = 0;
  message.extensions.Append(kKeyShareExtension).WriteKeyShare(hello.group, hello.key_share);
  message.extensions.Append(kSupportedVersionsExtension).WriteSelectedVersion(kTls13);
  // Index 0 is a valid identity, so the test is against negative values and not for non-zero.
  if (hello.selected_identity >= 0) {
    message.extensions.Append(kPreSharedKeyExtension)
        .WriteSelectedIdentity(hello.selected_identity);
  }
  ByteCursor out;
  BeginHandshakeMessage(out, kServerHello);
  message.Write(out);
  return Finish(out);
}

ByteString WriteHelloRetryRequest(std::string_view session_id, int cipher_suite, int group) {
  ByteCursor out;
  BeginHandshakeMessage(out, kServerHello);
  out.WriteUInt16(kTls12);
  out.WriteBytes(kHelloRetryRandom);
  out.WriteUInt8(static_cast<uint32_t>(session_id.size()));
  out.WriteBytes(session_id);
  out.WriteUInt16(static_cast<uint32_t>(cipher_suite));
  out.WriteUInt8(0);
  // Two extensions of 6 bytes each: 2 for the type, 2 for the length and 2 for the body. A further
  // extension, or a longer body, must change this number too.
  out.WriteUInt16(12);
  out.WriteUInt16(kKeyShareExtension);
  // The body is the group id alone, without key bytes, unlike the key_share of a real ServerHello.
  out.WriteUInt16(2);
  out.WriteUInt16(static_cast<uint32_t>(group));
  out.WriteUInt16(kSupportedVersionsExtension);
  out.WriteUInt16(2);
  out.WriteUInt16(kTls13);
  return Finish(out);
}

ByteString MessageHash(std::string_view client_hello_hash) {
  ByteCursor out;
  out.WriteUInt8(kMessageHash);
  // The 24-bit handshake length is written as two zero bytes and one size byte, so a 32-byte hash
  // gives 00 00 20. This holds for hashes of up to 255 bytes.
  out.WriteUInt16(0);
  out.WriteUInt8(static_cast<uint32_t>(client_hello_hash.size()));
  out.WriteBytes(client_hello_hash);
  return ByteString(out.data().view());
}

ByteString WriteEncryptedExtensions(bool early_data_accepted) {
  ExtensionList extensions;
  if (early_data_accepted) extensions.Append(kEarlyDataExtension);
  ByteCursor out;
  BeginHandshakeMessage(out, kEncryptedExtensions);
  // Written even when the list is empty, unlike in Write12, since TLS 1.3 requires the extension
  // block in EncryptedExtensions.
  extensions.Write(out);
  return Finish(out);
}

ByteString WriteServerHelloDone() {
  ByteCursor out;
  BeginHandshakeMessage(out, kServerHelloDone);
  return Finish(out);
}

}  // namespace vellumark::ServerHello
