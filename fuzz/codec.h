#pragma once

#include <functional>
#include <string_view>

#include "family/encoder/encoder_codecs.h"
#include "fuzzer.h"

/// What the fuzzers of the encoder's decoders share: running a codec from memory into a growing
/// string, and the promise that what a decoder gives encodes and decodes back to itself.
namespace vellumark {

using CodecCall = std::function<Status(CodecStream&, CodecStream&)>;

/// The decoders read text as the encoder component hands it to them: CR LF arrives as LF.
inline Status RunCodec(std::string_view input, const CodecCall& codec, ByteString& out,
                       bool text = true) {
  MemoryCodecStream in(input);
  in.set_binary(!text);
  MemoryCodecStream target(out, MemoryCodecStream::kUnbounded);
  return codec(in, target);
}

/// Decodes the input; what decodes must survive encoding and decoding again. Our encoding is read
/// as text only where the format needs it (the soft line breaks of quoted-printable): text mode
/// would change the CR LF pairs that other decoders give back as they are, and the checked lines
/// of UUencode count their line feed alone.
inline void FuzzDecoder(std::string_view input, const CodecCall& decode, const CodecCall& encode,
                        bool reread_as_text = false) {
  ByteString decoded;
  if (!RunCodec(input, decode, decoded).ok() || !encode) return;
  ByteString encoded;
  Require(RunCodec(decoded, encode, encoded, false).ok(), "what was decoded can be encoded");
  ByteString again;
  Require(RunCodec(encoded, decode, again, reread_as_text).ok(), "our encoding decodes");
  Require(again == decoded, "encoding and decoding give the bytes back");
}

}  // namespace vellumark
