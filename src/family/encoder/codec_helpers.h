#pragma once

#include <cstddef>
#include <string_view>

#include "core/inline_string.h"
#include "core/string_util.h"
#include "family/streams/codec_stream.h"

/// What the codecs of EncoderCodecs share.
namespace vellumark::codec {

/// The one read buffer of a streaming codec.
inline constexpr size_t kLineBuffer = 1024;

/// Clears the input's active flag and returns `status`.
Status Fail(CodecStream& in, Status status);
/// Flushes the output, then returns the input's pending error or else the output's.
Status Finish(CodecStream& in, CodecStream& out);
/// As Finish, taking the output's error first; an input without a further part file is no error.
Status FinishDecoder(CodecStream& in, CodecStream& out);
/// All that is left of the input, in lines of at most `piece` bytes.
void ReadAll(CodecStream& in, StringBase& data, size_t piece = 1022);

inline constexpr std::string_view kUpperHex = "0123456789ABCDEF";
inline constexpr std::string_view kLowerHex = "0123456789abcdef";

/// Two digits a byte.
void AppendHexDigits(StringBase& out, std::string_view data, bool upper_case);

}  // namespace vellumark::codec
