#include <string>

#include "core/errors.h"
#include "core/punycode.h"
#include "core/string_util.h"
#include "core/unicode.h"
#include "core/unicode_data.h"

namespace vellumark {
namespace {

using UnicodeData::Kind;

constexpr char32_t kSharpS = 0xDF;
constexpr char32_t kCapitalSharpS = 0x1E9E;
constexpr char32_t kFinalSigma = 0x3C2;
constexpr char32_t kIdeographicFullStop = 0x3002;

/// RFC 3986 2.1: a host written with %XX escapes, as a URL may carry it, decoded.
Status PercentDecode(std::string_view host, ByteString& out) {
  for (size_t i = 0; i < host.size(); ++i) {
    if (host[i] != '%') {
      out.AppendChar(host[i]);
      continue;
    }
    const auto digit = [&](size_t at) {
      const char c = at < host.size() ? host[at] : '\0';
      return c >= '0' && c <= '9'   ? c - '0'
             : c >= 'a' && c <= 'f' ? c - 'a' + 10
             : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                    : -1;
    };
    const int high = digit(i + 1), low = digit(i + 2);
    if (high < 0 || low < 0) return error::kInvalidEncoding;
    out.AppendChar(static_cast<char>(high << 4 | low));
    i += 2;
  }
  return Status::Ok();
}

/// The UTS 46 mapping (section 4, step 1, nontransitional) of one character, appended
/// decomposed: case folded and in its compatibility form, which is what the mapping table of
/// IDNA holds for the characters that this Unicode data assigns. What RFC 4518 maps to nothing
/// (controls, joiners, soft hyphens, variation selectors) maps to nothing here too; spaces, private
/// use, noncharacters and unassigned code points are disallowed.
Status AppendMapped(char32_t c, std::u32string& out) {
  if (c < 0x80) {
    out.push_back(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return Status::Ok();
  }
  // The deviation characters stay as they are, as browsers and IDNA 2008 have them.
  if (c == kSharpS || c == kFinalSigma) {
    out.push_back(c);
    return Status::Ok();
  }
  // Since UTS 46 15.1 the capital sharp s maps to the small one, which stays, rather than to
  // "ss" as its case folding has it: a name written in capitals is the name written in small.
  if (c == kCapitalSharpS) {
    out.push_back(kSharpS);
    return Status::Ok();
  }
  // Since UTS 46 16.0 the Hangul fillers and the Khmer inherent vowels, which show nothing,
  // map to nothing, so that they cannot hide in a name that looks like another.
  if (c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 || c == 0x3164 || c == 0xFFA0) {
    return Status::Ok();
  }
  switch (UnicodeData::KindOf(c)) {
    case Kind::kNothing:
      return Status::Ok();
    case Kind::kOrdinary: {
      std::u32string decomposed;
      UnicodeData::AppendDecomposed(c, decomposed);
      for (const char32_t part : decomposed) UnicodeData::AppendCaseless(part, out);
      return Status::Ok();
    }
    default:
      return error::kInvalidEncoding;
  }
}

}  // namespace

Status StringBase::AppendIdnaHost(std::string_view host) {
  ByteString decoded;
  VM_TRY(PercentDecode(host, decoded));
  std::string_view rest = decoded;
  std::u32string mapped;
  while (!rest.empty()) {
    const std::optional<char32_t> c = TakeUtf8(rest);
    if (!c) return error::kInvalidEncoding;
    VM_TRY(AppendMapped(*c, mapped));
  }
  UnicodeData::OrderMarks(mapped);
  const std::u32string composed = UnicodeData::Compose(mapped);

  // UTS 46 section 4, step 3: the full stops of CJK and their halfwidth form divide labels too;
  // the fullwidth one is a full stop once mapped. Each label with a character beyond ASCII
  // becomes "xn--" and its Punycode (RFC 3492).
  ByteString ascii, label;
  for (size_t i = 0; i <= composed.size(); ++i) {
    const bool end = i == composed.size();
    if (!end && composed[i] != U'.' && composed[i] != kIdeographicFullStop) {
      AppendUtf8(label, composed[i]);
      continue;
    }
    if (Has8Bit(label)) {
      ascii.Append("xn--");
      VM_TRY(PunycodeEncode(label, ascii));
    } else {
      ascii.Append(label);
    }
    if (!end) ascii.AppendChar('.');
    label.Clear();
  }
  VM_TRY(CheckDnsHostLength(ascii));
  Append(ascii);
  return Status::Ok();
}

}  // namespace vellumark
