#include "family/archive/gzip_archive.h"
#include "family/archive/unix_compress_codec.h"
#include "fuzzer.h"

namespace vellumark {

// Decodes the input as a .Z file, and checks that what it decodes to encodes and decodes back.
void Fuzz(std::string_view input) {
  GzipArchive archive;
  archive.Init();
  ByteString compressed(input);
  ByteString decoded;
  MemorySink source(compressed);
  MemorySink destination(decoded);
  if (!UnixCompressCodec::Decode(source, destination, archive, "out").ok()) return;

  ByteString encoded;
  MemorySink plain(decoded);
  MemorySink packed(encoded);
  Require(UnixCompressCodec::Encode(plain, packed, archive).ok(), "any bytes can be encoded");
  ByteString again;
  MemorySink reread(encoded);
  MemorySink out(again);
  Require(UnixCompressCodec::Decode(reread, out, archive, "out").ok(), "our output decodes");
  Require(again == decoded, "encoding and decoding give the bytes back");
}

}  // namespace vellumark
