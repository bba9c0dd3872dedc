#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/inline_string.h"

// The constants and byte helpers of the HTTP/2 framing layer (RFC 9113 4, 6), shared by the
// connection's sending side and its handlers of received frames.
namespace vellumark::http2_wire {

inline constexpr std::string_view kPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
inline constexpr uint32_t kMaxFrameSize = 16384;
inline constexpr int64_t kMaxWindow = 0x7FFFFFFF;

inline constexpr uint8_t kEndStream = 0x1, kAck = 0x1, kEndHeaders = 0x4, kPadded = 0x8,
                         kPriorityFlag = 0x20;
// RFC 9113 7.
inline constexpr uint32_t kProtocolError = 1, kFlowControlError = 3, kStreamClosed = 5,
                          kFrameSizeError = 6, kCompressionError = 9, kEnhanceYourCalm = 11;
// The header list we announce (SETTINGS_MAX_HEADER_LIST_SIZE, RFC 9113 6.5.2) and hold a response
// to, decoded and also as received: far above what a real server sends, far below what a table
// entry referenced again and again would expand to.
inline constexpr size_t kMaxHeaderListSize = 262144;
// Acknowledgements and PING answers that wait because the peer does not read.
inline constexpr size_t kMaxQueuedControlFrames = 1024;
// Frames that bring no response are judged by their rate against the progress the connection makes
// (RFC 9113 10.5, the floods of CVE-2019-9512, 9514 and 9515). A frame that brings some of the
// request's response, a HEADERS or CONTINUATION frame with a piece of its header block or a DATA
// frame with at least one byte of its data, costs nothing, however small; padding is not data. DATA
// that was on its way on a stream we reset costs nothing either, as the window we had given the
// stream bounds it, but gives nothing back. Every other received frame costs kFrameCost from one
// allowance, but for the answers to our own PINGs and SETTINGS, whatever it changes. Each byte of
// the response gives one back, and so does each byte of the request's body that goes out, with the
// cost of the two WINDOW_UPDATE frames that give its window back; time gives kFramesPerSecond
// frames a second. The allowance holds kFrameBurst frames at most, and past its end the connection
// ends with ENHANCE_YOUR_CALM. A keep-alive PING a second beside a slow response never runs the
// allowance out.
inline constexpr int64_t kFrameCost = 64;
inline constexpr int64_t kFrameBurst = 100;
inline constexpr int64_t kFramesPerSecond = 10;
inline constexpr uint32_t kCancel = 8;
// The streams we reset whose late DATA is still taken.
inline constexpr size_t kMaxCancelledStreams = 8;

inline uint32_t Read32(std::string_view data) {
  return static_cast<uint32_t>(static_cast<uint8_t>(data[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(data[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(data[2])) << 8 | static_cast<uint8_t>(data[3]);
}

inline void Append32(uint32_t value, ByteString& out) {
  for (int shift = 24; shift >= 0; shift -= 8) out.AppendChar(static_cast<char>(value >> shift));
}

}  // namespace vellumark::http2_wire
