/*
 * Turns a byte stream into a CMS CompressedData message and back, one step per Fill. The
 * compressing stage emits the header first, then BER segments as chunks arrive, and closes
 * everything once the upstream delivers an empty chunk. The decompressing stage walks the same
 * nesting with ber_ and then inflates the octets in small slices until they run out.
 */
#include "cms/smime/compression.h"

#include "cms/oids.h"
#include "x509/algorithm_identifier.h"

namespace vellumark {

using namespace der_tag;

Status CmsCompressStage::Start() {
  started_ = true;
  DerBuffer header;
  VM_TRY(BerOpenContentInfo(oid::kCompressedData, header));
  header.AppendInt32(0);
  VM_TRY(X509Codec::EncodeAlgorithmIdentifier({.oid = oid::kZlibCompression}, header,
                                              /*write_parameters=*/false));
  VM_TRY(BerOpenEncapsulatedContent(oid::kData, header));
  Emit(header);
  // The prefix is never the last input, even if the upstream turns out to be empty: the empty
  // chunk that Fill pulls later ends the deflate stream.
  return prefix_.empty() ? Status::Ok() : Compress(prefix_, /*last=*/false);
}

Status CmsCompressStage::Compress(std::string_view data, bool last) {
  ByteString compressed;
  if (const Status status = zlib_.DeflatePart(data, last, compressed); !status.ok()) {
    // A buffer that cannot grow is memory; anything else is the compressor's failure.
    if (status == error::kOutOfMemory) return SetError(status, "");
    return SetError(error::kCompressorInit, kCompressionErrorText);
  }
  Emit(BerSegment(compressed));
  return Status::Ok();
}

Status CmsCompressStage::Fill() {
  if (!started_) return Start();
  ByteString chunk;
  VM_TRY(Pull(chunk));
  VM_TRY(Compress(chunk, chunk.empty()));
  if (chunk.empty()) {
    // Six constructions are open here: the five SEQUENCE and [0] levels that ReadHeader below
    // enters one by one, and the octet string inside them.
    Emit(BerClose(6));
    End();
    Log(1, "Compression complete");
  }
  return Status::Ok();
}

Status CmsDecompressStage::Fill() { return Adopt(started_ ? Inflate() : ReadHeader(), ber_); }

Status CmsDecompressStage::ReadHeader() {
  started_ = true;
  if (upstream()) VM_TRY(ber_.AttachDecoded(*upstream()));
  DerBuffer unused;
  VM_TRY(ber_.BeginConstructed(kSequence));
  VM_TRY(ber_.ReadElement(kOid, unused));
  VM_TRY(ber_.BeginConstructed(Context(0)));
  VM_TRY(ber_.BeginConstructed(kSequence));
  VM_TRY(ber_.ReadElement(kInteger, unused));
  VM_TRY(ber_.ReadElement(kSequence, unused));
  VM_TRY(ber_.BeginConstructed(kSequence));
  VM_TRY(ber_.ReadElement(kOid, unused));
  VM_TRY(ber_.BeginConstructed(Context(0)));
  return ber_.BeginOctets(kOctetString);
}

Status CmsDecompressStage::Inflate() {
  // Deflate shrinks by up to a thousand times, so this bounds what one step can make.
  constexpr size_t kInputStep = 512;
  if (compressed_.empty()) {
    ByteString piece;
    VM_TRY(ber_.ReadOctets(piece));
    if (piece.empty()) {
      End();
      // Octets that run out before the deflate stream has ended mean a truncated message, so that
      // is an error and not a short result.
      return zlib_.InflateEnded() ? ber_.EndConstructed(5) : error::kZlibData;
    }
    compressed_.Append(piece);
  }
  ByteString inflated;
  // At about a thousand to one, 512 bytes in can make some 512 KB out.
  VM_TRY(zlib_.Inflate(compressed_.view().substr(0, kInputStep), inflated));
  compressed_.Consume(kInputStep);
  Emit(inflated);
  return Status::Ok();
}

}  // namespace vellumark
