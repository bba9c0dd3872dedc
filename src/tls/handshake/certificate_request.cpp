/*
 * Builds the server's CertificateRequest and reads the one a client receives, in the TLS 1.0 to
 * 1.2 form and the TLS 1.3 form. Both writers open a handshake header, append the body and then
 * patch the length, which is known only once the body is complete. On the client, the list from
 * GetUsableSignatureSchemes is meant as the `usable` argument of Read13, which settles on one
 * scheme, while Read12 just collects the pairs for a later choice.
 */
#include "tls/handshake/certificate_request.h"

#include <algorithm>

#include "core/byte_cursor.h"
#include "core/string_list.h"
#include "tls/handshake/handshake_codecs.h"
#include "tls/handshake/server_negotiation.h"
#include "tls/tls_names.h"

namespace vellumark::CertificateRequest {
namespace {

constexpr int kSignatureAlgorithmsCert = 50;
constexpr int kAlertHandshakeFailure = 40;
constexpr int kAlertMissingExtension = 109;
constexpr int kTls12 = 0x0303;

}  // namespace

ByteString Write12(int version) {
  ByteCursor out;
  BeginHandshakeMessage(out, kCertificateRequest);
  // rsa_sign and dss_sign.
  out.WriteUInt8(2);
  out.WriteUInt8(1);
  out.WriteUInt8(2);
  if (version >= kTls12) {
    // The length prefix counts bytes, not pairs: two pairs of two bytes each give 4.
    ByteString pairs;
    ParseTls12SignatureAlgorithms("sha256-rsa,sha1-dsa", pairs);
    out.WriteUInt16(static_cast<uint32_t>(pairs.size()));
    out.WriteBytes(pairs);
  }
  // No certificate_authorities: the client may send any certificate.
  out.WriteUInt16(0);
  PatchHandshakeLength(out);
  return ByteString(out.data().view());
}

ByteString Write13(std::string_view context, std::span<const int> schemes) {
  CertificateRequestMessage request;
  request.request_context.Assign(context);
  request.extensions.Append(kSignatureAlgorithmsExtension).WriteSignatureSchemes(schemes);
  ByteCursor out;
  BeginHandshakeMessage(out, kCertificateRequest);
  request.Write(out);
  PatchHandshakeLength(out);
  return ByteString(out.data().view());
}

// A failure in the authorities comes after `pairs` is filled, so the caller may use `pairs` only
// when the status is Ok.
Status Read12(std::string_view body, int version, std::vector<int>& pairs) {
  pairs.clear();
  // RFC 5246 section 7.4.4: certificate_types<1..2^8-1>, in TLS 1.2 the
  // supported_signature_algorithms<2..2^16-2>, then certificate_authorities<0..2^16-1>, each a
  // DistinguishedName<1..2^16-1>; the message ends with them.
  TlsReader in(body);
  std::string_view types;
  VM_TRY(in.ReadVector(1, types));
  if (version >= kTls12) {
    TlsReader list;
    VM_TRY(in.ReadVector(2, list));
    // Checked before the loop, so that a list with half a pair at its end is refused before any
    // pair is stored.
    if (list.rest().size() % 2 != 0) return error::kNotEnoughData;
    while (!list.empty()) {
      uint32_t pair = 0;
      VM_TRY(list.ReadUInt16(pair));
      // Hash in the high byte, signature in the low one: the bytes 04 01 become 0x0401.
      pairs.push_back(static_cast<int>(pair));
    }
  }
  TlsReader authorities;
  VM_TRY(in.ReadVector(2, authorities));
  // The names are walked only to prove that their lengths fill the list: a list of 5 bytes fits
  // one name of 3 bytes with its 2-byte length.
  while (!authorities.empty()) {
    std::string_view name;
    VM_TRY(authorities.ReadVector(2, name));
  }
  return in.ExpectEnd();
}

// Malformed input comes back as an error status, but a failed negotiation comes back as Ok with
// `request.alert` set, so the caller must look at both. `request` is filled without being cleared
// first and should therefore be a fresh one.
Status Read13(std::string_view body, std::span<const int> usable, Request13& request) {
  CertificateRequestMessage message;
  size_t offset = 0;
  VM_TRY(message.Parse(body, offset));
  request.context.Assign(message.request_context);
  for (const TlsExtension& extension : message.extensions) {
    if (extension.type == kSignatureAlgorithmsCert) continue;
    if (extension.type != kSignatureAlgorithmsExtension) {
      request.unknown_extensions.push_back(extension.type);
      continue;
    }
    std::vector<int> offered;
    VM_TRY(extension.ReadUInt16List(offered));
    // Tested only once signature_algorithms is found, and before the choice, to keep the two
    // alerts apart: an empty `usable` gives 40, while `usable` {0x0403} against an offer of
    // {0x0804} gives 109.
    if (usable.empty()) {
      request.alert = kAlertHandshakeFailure;
      return Status::Ok();
    }
    const int chosen = ServerNegotiation::ChooseSignatureScheme(offered, usable);
    if (chosen < 0) {
      request.alert = kAlertMissingExtension;
      return Status::Ok();
    }
    request.scheme = chosen;
  }
  return Status::Ok();
}

// Every name is parsed before `out` is touched, so one bad name leaves it unchanged. Results are
// appended to what `out` already holds; empty items between commas are skipped.
Status GetUsableSignatureSchemes(const Certificate& certificate, std::string_view configured_names,
                                 std::vector<int>& out) {
  std::vector<int> configured;
  for (const auto& name :
       StringList::Split(configured_names, ",", {.skip_empty = true, .trim_blanks = true})) {
    int id = 0;
    if (ParseSignatureSchemeName(name, id) != 0) return error::kFailed;
    configured.push_back(id);
  }
  const std::vector<int> usable =
      ServerNegotiation::UsableSignatureSchemes(certificate, configured);
  out.insert(out.end(), usable.begin(), usable.end());
  return Status::Ok();
}

}  // namespace vellumark::CertificateRequest
