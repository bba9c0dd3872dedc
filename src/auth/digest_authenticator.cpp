#include "auth/digest_authenticator.h"

#include "auth/errors.h"
#include "core/file_handle.h"
#include "core/string_util.h"
#include "crypto/provider/crypto_provider.h"
#include "crypto/random/random_source.h"

namespace vellumark {
namespace {

/// The attached file is digested in pieces of this size.
constexpr size_t kFilePiece = 65536;

/// H() of RFC 2617, the lower-case hexadecimal MD5, appended to `out`. It goes through the crypto
/// provider, which refuses MD5 in FIPS mode.
Status AppendHexMd5(std::initializer_list<std::string_view> pieces, ByteString& out) {
  ByteString joined, digest;
  for (const std::string_view piece : pieces) joined.Append(piece);
  VM_TRY(CryptoProvider::HashData(CryptoAlgorithmId::kMd5, joined, digest));
  out.AppendHex(digest);
  return Status::Ok();
}

Status HexMd5(std::initializer_list<std::string_view> pieces, ByteString& out) {
  out.Clear();
  return AppendHexMd5(pieces, out);
}

ByteString FormatCount(uint32_t count) {
  ByteString out;
  out.Format("%08x", count);
  return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void SkipBlanks(std::string_view& text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
}

/// The next auth-param of a challenge (RFC 7235 section 2.1): a name, '=' with optional blanks
/// around it, and a token or a quoted-string whose quoted-pairs stand for the character they
/// escape; blanks may come before the comma that ends it, and empty list elements are skipped.
bool NextParameter(std::string_view& text, std::string_view& name, ByteString& value) {
  while (!text.empty() && (IsBlank(text.front()) || text.front() == ',')) text.remove_prefix(1);
  if (text.empty()) return false;
  size_t end = 0;
  while (end < text.size() && text[end] != '=' && text[end] != ',' && !IsBlank(text[end])) ++end;
  name = text.substr(0, end);
  text.remove_prefix(end);
  SkipBlanks(text);
  value.Clear();
  if (text.empty() || text.front() != '=') return true;
  text.remove_prefix(1);
  SkipBlanks(text);
  if (!text.empty() && text.front() == '"') {
    text.remove_prefix(1);
    while (!text.empty() && text.front() != '"') {
      if (text.front() == '\\' && text.size() > 1) text.remove_prefix(1);
      value.AppendChar(text.front());
      text.remove_prefix(1);
    }
    if (!text.empty()) text.remove_prefix(1);
  } else {
    end = 0;
    while (end < text.size() && text[end] != ',' && !IsBlank(text[end])) ++end;
    value.Assign(text.substr(0, end));
    text.remove_prefix(end);
  }
  return true;
}

/// A quoted-string of RFC 7230 section 3.2.6: a quote or a backslash in the value is escaped, so a
/// realm that carried one goes back as it came.
void AppendQuotedString(ByteString& out, std::string_view text) {
  out.AppendChar('"');
  for (const char c : text) {
    if (c == '"' || c == '\\') out.AppendChar('\\');
    out.AppendChar(c);
  }
  out.AppendChar('"');
}

}  // namespace

void DigestAuthenticator::Reset() {
  ResetChallenge();
  user_.Clear();
  password_.Clear();
  uri_.Clear();
  method_.Clear();
  entity_.Clear();
  attached_file_.Clear();
  error_text_.Clear();
}

void DigestAuthenticator::ResetChallenge() {
  realm_.Clear();
  nonce_.Clear();
  cnonce_.Clear();
  opaque_.Clear();
  qop_.Clear();
  algorithm_.Assign("md5");
  nonce_count_ = 0;
}

Status DigestAuthenticator::ParseChallenge(std::string_view parameters) {
  ResetChallenge();
  std::string_view name;
  ByteString value;
  while (NextParameter(parameters, name, value)) {
    if (EqualsNoCase(name, "REALM")) {
      realm_.Assign(value);
    } else if (EqualsNoCase(name, "QOP")) {
      qop_.Assign(value);
    } else if (EqualsNoCase(name, "ALGORITHM")) {
      algorithm_.Assign(value);
    } else if (EqualsNoCase(name, "NONCE")) {
      nonce_.Assign(value);
    } else if (EqualsNoCase(name, "OPAQUE")) {
      opaque_.Assign(value);
    }
  }
  // Of the offered qops (RFC 2617 section 3.2.1: a list of tokens), plain auth wherever it is
  // offered, as it asks for no digest of the body; otherwise auth-int. Any other value stays, and
  // is refused when the answer is formed.
  bool auth = false;
  bool auth_int = false;
  for (std::string_view rest = qop_.view(); !rest.empty();) {
    const size_t comma = rest.find(',');
    const std::string_view token = StringUtil::Trim(rest.substr(0, comma));
    auth = auth || EqualsNoCase(token, "auth");
    auth_int = auth_int || EqualsNoCase(token, "auth-int");
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  if (auth || auth_int) qop_.Assign(auth ? "auth" : "auth-int");
  nonce_count_ = 0;
  if (qop_.empty()) return Status::Ok();
  uint8_t random[4];
  VM_TRY(RandomSource::Shared().Fill(random));
  cnonce_.AppendHex(AsText(random));
  return Status::Ok();
}

void DigestAuthenticator::SetCredentials(std::string_view user, std::string_view password) {
  user_.Assign(user);
  password_.Assign(password);
}

void DigestAuthenticator::SetRequest(std::string_view method, std::string_view uri,
                                     std::string_view entity, std::string_view attached_file) {
  method_.Assign(method);
  uri_.Assign(uri);
  entity_.Assign(entity);
  attached_file_.Assign(attached_file);
}

Status DigestAuthenticator::FormatAuthorization(ByteString& value, bool include_algorithm) {
  if (nonce_.empty() || user_.empty()) return Status::Ok();
  // Any other algorithm would need an A1 of its own; a digest over an empty A1 only fails at the
  // server, so nothing is sent instead.
  if (!EqualsNoCase(algorithm_, "MD5") && !EqualsNoCase(algorithm_, "MD5-sess")) {
    error_text_.Assign("Digest authentication error: unsupported algorithm.");
    return error::kDigestNotAnswerable;
  }
  value.Assign("Digest ");
  value.Append("username=");
  AppendQuotedString(value, user_);
  value.Append(", realm=");
  AppendQuotedString(value, realm_);
  value.Append(", nonce=");
  AppendQuotedString(value, nonce_);
  value.Append(", uri=");
  AppendQuotedString(value, uri_);
  if (include_algorithm) {
    value.Append(", algorithm=");
    AppendQuotedString(value, algorithm_);
  }
  if (!qop_.empty()) {
    if (qop_ != "auth-int" && qop_ != "auth") {
      error_text_.Assign("Digest authentication error: unknown qop value.");
      return error::kDigestNotAnswerable;
    }
    ++nonce_count_;
    value.Append(", qop=");
    AppendQuotedString(value, qop_);
    value.Append(", nc=");
    value.Append(FormatCount(nonce_count_));
    value.Append(", cnonce=");
    AppendQuotedString(value, cnonce_);
  }
  ByteString response;
  VM_TRY(ComputeResponse(response));
  value.Append(", response=");
  AppendQuotedString(value, response);
  if (!opaque_.empty()) {
    value.Append(", opaque=");
    AppendQuotedString(value, opaque_);
  }
  return Status::Ok();
}

Status DigestAuthenticator::DigestEntity(ByteString& hex) {
  CryptoProvider md5;
  VM_TRY(md5.SelectDigest(CryptoAlgorithmId::kMd5));
  md5.digest()->Update(entity_);
  if (!attached_file_.empty()) {
    FileHandle file;
    if (!file.OpenRead(attached_file_).ok()) {
      error_text_.Assign(Concat("Digest authentication error: the attached file ",
                                attached_file_.view(), " cannot be read for qop auth-int."));
      return error::kDigestNotAnswerable;
    }
    ByteString piece(kFilePiece, '\0');
    for (size_t count = 0;;) {
      VM_TRY(file.Read(std::span<char>(piece.data(), piece.size()), count));
      if (count == 0) break;
      md5.digest()->Update(piece.view().substr(0, count));
    }
  }
  hex.Clear();
  hex.AppendHex(md5.digest()->Final());
  return Status::Ok();
}

Status DigestAuthenticator::ComputeResponse(ByteString& response) {
  // RFC 2617 section 3.2.2.2.
  ByteString a1_hash;
  VM_TRY(HexMd5({user_, ":", realm_, ":", password_}, a1_hash));
  if (EqualsNoCase(algorithm_, "MD5-sess")) {
    const ByteString a1(a1_hash);
    VM_TRY(HexMd5({a1, ":", nonce_, ":", cnonce_}, a1_hash));
  }
  // Section 3.2.2.3.
  ByteString a2_hash;
  if (qop_ == "auth-int") {
    ByteString entity_hash;
    VM_TRY(DigestEntity(entity_hash));
    VM_TRY(HexMd5({method_, ":", uri_, ":", entity_hash}, a2_hash));
  } else {
    VM_TRY(HexMd5({method_, ":", uri_}, a2_hash));
  }
  ByteString data(nonce_);
  data.AppendChar(':');
  if (!qop_.empty()) {
    data.Append(FormatCount(nonce_count_));
    data.AppendChar(':');
    data.Append(cnonce_);
    data.AppendChar(':');
    data.Append(qop_);
    data.AppendChar(':');
  }
  data.Append(a2_hash);
  response.Clear();
  return ComputeDigestKd(a1_hash, data, response);
}

Status ComputeDigestKd(std::string_view secret, std::string_view data, ByteString& out) {
  return AppendHexMd5({secret, ":", data}, out);
}

}  // namespace vellumark
