/*
 * Turns the numbers of HTTP/2 errors, response statuses and frame types into text. Error codes and
 * frame types index their tables directly after a range check, while statuses, whose numbers have
 * gaps, are searched for. Each lookup has a fallback, so an unknown number from a peer still
 * yields text. The tables are constant and no state is kept, so calls need no order.
 */
#include "http/http2/http2_texts.h"

namespace vellumark::Http2Texts {
namespace {

struct ErrorText {
  std::string_view name;
  std::string_view description;
};

// The position of an entry is its error code, so the order must stay and a new code can only
// follow the last one. The blank entry holds place 0 so that code 1 lands on kErrors[1]; both
// lookups below step around it.
constexpr ErrorText kErrors[] = {
    {},
    {"0x1 (PROTOCOL_ERROR)", "Unspecified protocol error."},
    {"0x2 (INTERNAL_ERROR)", "The endpoint encountered an unexpected internal error."},
    {"0x3 (FLOW_CONTROL_ERROR)", "The endpoint detected flow-control protocol violation."},
    {"0x4 (SETTINGS_TIMEOUT)",
     "The endpoint did not received a timely response to a SETTINGS frame."},
    {"0x5 (STREAM_CLOSED)", "The endpoint received a frame after it was closed."},
    {"0x6 (FRAME_SIZE_ERROR)", "The endpoint received a frame with an invalid size."},
    {"0x7 (REFUSED_STREAM)", "The endpoint refues the stream."},
    {"0x8 (CANCEL)", "The stream was no longer needed."},
    {"0x9 (COMPRESSION_ERROR)", "The header compression context could not be maintained."},
    {"0xa (CONNECT_ERROR)", "The connection in response to a CONNECT request was reset."},
    {"0xb (ENHANCE_YOUR_CALM)", "The endpoint detected excessive load."},
    {"0xc (INADEQUATE_SECURITY)",
     "The underlying transport does not meet minimum security requirements."},
    {"0xd (HTTP_1_1_REQUIRED)", "The endpoint requires that HTTP/1.1 be used."},
};

struct Phrase {
  int status;
  std::string_view text;
};

// Each entry carries its own status, so gaps such as 207 to 300 need no filler.
constexpr Phrase kPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {306, "Switch Proxy"},
    {307, "Temporary Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request-URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Requested Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {421, "There are too many connections from your internet address"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Unordered Collection"},
    {426, "Upgrade Required"},
    {449, "Retry With"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {509, "Bandwidth Limit Exceeded"},
    {510, "Not Extended"},
};

// Counts the blank entry too: 14 entries, so the highest code with a text of its own is 13.
constexpr uint32_t kErrorCount = sizeof(kErrors) / sizeof(kErrors[0]);

}  // namespace

// Code 0 and codes from 14 up keep their own number in hex but take the INTERNAL_ERROR label,
// which matches the description that ErrorDescription gives them.
ByteString ErrorCodeName(uint32_t code) {
  if (code > 0 && code < kErrorCount) return ByteString(kErrors[code].name);
  ByteString name;
  name.AppendHexNumber(code);
  name.Append(" (INTERNAL_ERROR)");
  return name;
}

std::string_view ErrorDescription(uint32_t code) {
  // Index 2 is the INTERNAL_ERROR entry: code 3 reads kErrors[3], while 0 or 14 reads kErrors[2].
  // The view points at a string literal and stays valid for the whole run.
  return kErrors[code > 0 && code < kErrorCount ? code : 2].description;
}

// A linear search for an exact match; a status without an entry, such as 299, gives "Unknown"
// rather than the phrase of its class.
std::string_view ReasonPhrase(int status) {
  for (const Phrase& phrase : kPhrases) {
    if (phrase.status == status) return phrase.text;
  }
  return "Unknown";
}

std::string_view FrameTypeName(int type) {
  // The names as the log has always spelt them.
  static constexpr std::string_view kNames[] = {
      "DataFrame",         "HeadersFrame",     "PriorityFrame", "RstSteamFrame",
      "SettingsFrame",     "PushPromishFrame", "PingFrame",     "GoawayFrame",
      "WindowUpdateFrame", "ContinuationFrame"};
  // The negative check must stay because type is signed and becomes the index below. Type 4 gives
  // "SettingsFrame"; -1 and 10 both stop here.
  if (type < 0 || type >= static_cast<int>(std::size(kNames))) return "UnKnownFrame";
  return kNames[type];
}

}  // namespace vellumark::Http2Texts
