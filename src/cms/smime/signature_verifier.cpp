// The part of the verifier that reads the message; signer_verification.cpp judges the signers.

#include "cms/smime/signature_verifier.h"

#include <algorithm>

#include "asn1/der/der_fields.h"
#include "cms/oids.h"
#include "core/mime/mime_text.h"
#include "core/string_util.h"
#include "crypto/provider/crypto_provider.h"

namespace vellumark {
namespace {

using namespace der_tag;

// Lines end in CR LF or, as openssl writes them and Unix mail stores them, in LF alone; a line
// that starts with a blank continues the one before (RFC 5322 2.2.3).
ByteString FindContentType(ByteString headers) {
  // The CRs must go first, or a CR would be left inside each joined line. Afterwards
  // "Content-Type: multipart/signed;", CR LF and " boundary=x" form one line.
  headers.ReplaceAll(kCrLf, "\n");
  headers.ReplaceAll("\n ", " ");
  headers.ReplaceAll("\n\t", " ");
  for (const std::string_view line : StringList::Split(headers, "\n")) {
    const HeaderField field = MimeText::SplitHeaderValue(line);
    if (EqualsNoCase(field.name, "Content-Type")) return field.value;
  }
  return {};
}

// Splits at semicolons outside quotes, and CutAtChar leaves the value behind in parameter. From
// multipart/signed; micalg="sha-256" the name micalg gives sha-256. A parameter that is absent
// gives an empty text.
ByteString GetHeaderParameter(std::string_view value, std::string_view name) {
  for (std::string_view parameter : StringList::Split(value, ";", {.honour_quotes = true})) {
    if (EqualsNoCase(StringUtil::Trim(CutAtChar(parameter, '=')), name))
      return StringUtil::Trim(StringUtil::Trim(parameter), "\"");
  }
  return {};
}

template <typename Record>
Status ParseEach(std::string_view set, Status (*parse)(std::string_view, Record&),
                 ObjectArray<Record>& out) {
  DerFields items;
  // An optional element that was absent arrives as an empty set and leaves the list empty, which
  // is no error.
  if (!set.empty()) VM_TRY(items.Open(set));
  for (const std::string_view item : items) VM_TRY(parse(item, out.emplace_back()));
  return Status::Ok();
}

}  // namespace

Status CmsSignatureVerifier::Attach(std::string_view headers, StreamStage& upstream,
                                    bool ignore_micalg) {
  input_.Attach(upstream);
  ber_.set_log_target(log_target());
  ByteString block = headers;
  if (block.empty()) VM_TRY(Adopt(ReadOwnHeaders(block), input_));
  const ByteString type = FindContentType(block);
  const ByteString boundary = GetHeaderParameter(type, "boundary");
  // The boundary parameter alone decides the form: with it the content is the first part and the
  // signature the second, without it the input is a single CMS message that holds its content.
  is_multipart_ = !boundary.empty();
  if (is_multipart_) {
    Log(1, Concat("Input message boundary:  ", boundary), "VERIFY");
    splitter_.Open(input_, boundary, normalize_line_endings);
  }
  ByteString micalg = GetHeaderParameter(type, "micalg");
  // The length test lets through only names with three digits, so sha2_256 becomes sha-256.
  if (micalg.size() == 8 && micalg.StartsWith("sha2_")) micalg.ReplaceAll("sha2_", "sha-");
  return SelectDigests(micalg, ignore_micalg);
}

Status CmsSignatureVerifier::ReadOwnHeaders(ByteString& headers) {
  ByteString start, rest;
  if (!input_.ReadUntil("boundary", start, kStageChunkSize).ok()) return Status::Ok();
  // The word can also turn up by chance in a binary message. Anything but blanks and printable
  // ASCII ahead of it shows that this is no header block, and the bytes are put back for the
  // parser.
  if (!std::ranges::all_of(start, [](char c) { return IsBlank(c) || (c >= ' ' && c <= '~'); })) {
    input_.Unread(start);
    return Status::Ok();
  }
  VM_TRY(input_.ReadUntil(kHeaderEnd, rest, kStageChunkSize));
  headers = Concat(start, rest);
  return Status::Ok();
}

// Nothing signs the micalg. It only spares the other digests where the content comes first.
Status CmsSignatureVerifier::SelectDigests(std::string_view micalg, bool ignore_micalg) {
  CryptoProvider provider;
  if (!micalg.empty() && !ignore_micalg) {
    if (const Status status = provider.SelectDigestByName(micalg); !status.ok())
      return SetError(status, Concat("Unsupported hash algorithm: ", micalg));
    // A single CMS message names its digest ahead of the content, so there the micalg is checked
    // for support but does not narrow the choice; ReadHead does that later.
    uses_micalg_ = is_multipart_;
  }
  for (const std::string_view name : {"SHA1", "SHA256", "SHA384", "SHA512", "MD5", "SHA224"}) {
    const AlgorithmIds::DigestIds* algorithm = AlgorithmIds::FindDigest(name);
    // Both lookups give pointers into the same table, so different spellings of one digest compare
    // equal. With a micalg of sha-256 only the SHA256 entry is kept.
    if (uses_micalg_ && algorithm != AlgorithmIds::FindDigest(micalg)) continue;
    VM_TRY(provider.SelectDigestByName(name));
    digests_.push_back({algorithm, Digest(*Digest::FindByName(name))});
  }
  return Status::Ok();
}

Status CmsSignatureVerifier::Fill() {
  // The states run from the head through the content to the signers. The verdict is the status of
  // this last step, so what was emitted earlier counts as verified only once it has returned
  // success.
  if (state_ == State::kSigners) {
    End();
    return VerifySigners();
  }
  if (state_ == State::kContent) return ReadContent();
  state_ = State::kContent;
  // In a multipart message the signature follows the content, so its head cannot be read yet;
  // ReadContent does so when the first part has ended.
  return is_multipart_ ? Status::Ok() : DescribeParseError(ReadHead(input_));
}

Status CmsSignatureVerifier::ReadContent() {
  ByteString piece;
  VM_TRY(is_multipart_ ? Adopt(splitter_.ReadChunk(piece), splitter_)
                       : DescribeParseError(ber_.ReadOctets(piece)));
  // An empty piece changes no digest, so the end of the content needs no special case here.
  for (RunningDigest& digest : digests_) digest.state.Update(piece);
  Emit(piece);
  if (!piece.empty()) return Status::Ok();

  state_ = State::kSigners;
  if (is_multipart_) {
    signature_source_.Open(splitter_.signature());
    VM_TRY(DescribeParseError(ReadHead(signature_source_)));
  }
  // The signers are read now but judged only in the next Fill, when all digests have seen the
  // whole content.
  return DescribeParseError(ReadTail());
}

Status CmsSignatureVerifier::ReadHead(StreamStage& source) {
  ByteString type;
  VM_TRY(ber_.AttachDecoded(source));
  VM_TRY(ber_.BeginConstructed(kSequence));
  VM_TRY(ber_.ReadOid(type));
  if (type != oid::kSignedData) return error::kUnexpectedMessageType;

  DerBuffer version, algorithms;
  VM_TRY(ber_.BeginConstructed(Context(0)));
  VM_TRY(ber_.BeginConstructed(kSequence));
  VM_TRY(ber_.ReadElement(kInteger, version));
  VM_TRY(ber_.ReadElement(kSet, algorithms));
  VM_TRY(
      ParseEach(algorithms, X509Codec::ParseAlgorithmIdentifier, signed_data_.digest_algorithms));
  VM_TRY(ber_.BeginConstructed(kSequence));
  VM_TRY(ber_.ReadOid(signed_data_.content_type));
  // A detached signature carries no content, so the reader stops inside the SEQUENCE of the
  // content type, which ReadTail closes.
  if (is_multipart_) return Status::Ok();

  // Here the algorithm is known before the content.
  std::erase_if(digests_, [this](const RunningDigest& digest) {
    // Only the first digest algorithm listed is kept, and an empty list keeps none. Content read
    // afterwards goes to that digest alone.
    return signed_data_.digest_algorithms.empty() ||
           digest.algorithm !=
               AlgorithmIds::DigestFromOid(signed_data_.digest_algorithms.front().oid);
  });
  VM_TRY(ber_.BeginConstructed(Context(0)));
  return ber_.BeginOctets(kOctetString);
}

Status CmsSignatureVerifier::ReadTail() {
  DerBuffer certificates, crls, signers;
  // A detached signature has only the SEQUENCE of the content type to close, other messages also
  // the [0] around the content.
  VM_TRY(ber_.EndConstructed(is_multipart_ ? 1 : 2));
  VM_TRY(ber_.ReadOptionalElement(Context(0), certificates));
  // The revocation lists are read only to get past them to the signers.
  VM_TRY(ber_.ReadOptionalElement(Context(1), crls));
  VM_TRY(ber_.ReadElement(kSet, signers));
  VM_TRY(ber_.Finish(/*allow_line_breaks=*/is_multipart_));
  // Certificates and signers are parsed only after Finish has accepted the end of the message.
  VM_TRY(ParseEach(certificates, X509Codec::ParseCertificateChoice, signed_data_.certificates));
  return ParseEach(signers, X509Codec::ParseSignerInfo, signed_data_.signers);
}

// Callers pass each status through here, successful ones too; those match no case and reach Adopt.
// Malformed and truncated data get the same code and text, so a caller cannot tell them apart.
Status CmsSignatureVerifier::DescribeParseError(Status status) {
  if (status == error::kDerMalformed || status == error::kDerIncomplete) {
    return SetError(error::kCannotDecryptMessage,
                    "Unable to verify signature: Signature is not a correct PKCS7 signature.");
  }
  if (status == error::kBadCmsArmour)
    return SetError(status, "Unable to verify signature: Invalid PEM data.");
  if (status == error::kUnexpectedMessageType) return SetError(status, "Unexpected message type.");
  return Adopt(status, ber_);
}

}  // namespace vellumark
