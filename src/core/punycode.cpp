#include "core/punycode.h"

#include <algorithm>
#include <vector>

#include "core/string_list.h"
#include "core/string_util.h"
#include "core/unicode.h"

namespace vellumark {
namespace {

// RFC 3492 section 5.
constexpr int64_t kBase = 36;
constexpr int64_t kTMin = 1;
constexpr int64_t kTMax = 26;
constexpr int64_t kSkew = 38;
constexpr int64_t kDamp = 700;
constexpr int64_t kInitialBias = 72;
constexpr char32_t kInitialN = 0x80;
constexpr std::string_view kDigits = "abcdefghijklmnopqrstuvwxyz0123456789";

int64_t Threshold(int64_t k, int64_t bias) { return std::clamp(k - bias, kTMin, kTMax); }

int64_t Adapt(int64_t delta, int64_t point_count, bool first) {
  delta /= first ? kDamp : 2;
  delta += delta / point_count;
  int64_t k = 0;
  for (; delta > (kBase - kTMin) * kTMax / 2; k += kBase) delta /= kBase - kTMin;
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

void AppendDelta(StringBase& out, int64_t delta, int64_t bias) {
  for (int64_t k = kBase; delta >= Threshold(k, bias); k += kBase) {
    const int64_t t = Threshold(k, bias);
    out.AppendChar(kDigits[t + (delta - t) % (kBase - t)]);
    delta = (delta - t) / (kBase - t);
  }
  out.AppendChar(kDigits[delta]);
}

std::optional<int64_t> TakeDelta(std::string_view& text, int64_t bias) {
  int64_t delta = 0;
  for (int64_t k = kBase, weight = 1; !text.empty() && weight <= INT32_MAX; k += kBase) {
    const auto digit = static_cast<int64_t>(kDigits.find(ToLowerAscii(text.front())));
    if (digit < 0) break;
    text.remove_prefix(1);
    delta += digit * weight;
    if (digit < Threshold(k, bias)) return delta;
    weight *= kBase - Threshold(k, bias);
  }
  return std::nullopt;
}

}  // namespace

Status PunycodeEncode(std::string_view utf8, StringBase& out) {
  std::vector<char32_t> points;
  ByteString text;
  while (const auto point = TakeUtf8(utf8)) {
    points.push_back(*point);
    if (*point < kInitialN) text.AppendChar(static_cast<char>(*point));
  }
  if (!utf8.empty()) return error::kInvalidEncoding;

  const auto basic_count = static_cast<int64_t>(text.size());
  if (basic_count > 0) text.AppendChar('-');
  int64_t delta = 0;
  int64_t bias = kInitialBias;
  char32_t n = kInitialN;
  for (int64_t done = basic_count; done < std::ssize(points); ++delta, ++n) {
    char32_t next = kMaxCodePoint;
    for (const char32_t point : points) {
      if (point >= n) next = std::min(next, point);
    }
    delta += (next - n) * (done + 1);
    n = next;
    for (const char32_t point : points) {
      if (point < n) ++delta;
      if (point != n) continue;
      if (delta > INT32_MAX) return error::kFailed;
      AppendDelta(text, delta, bias);
      bias = Adapt(delta, done + 1, done == basic_count);
      delta = 0;
      ++done;
    }
  }
  out.Append(text);
  return Status::Ok();
}

Status PunycodeDecode(std::string_view text, StringBase& out) {
  std::vector<char32_t> points;
  if (const size_t dash = text.rfind('-'); dash != std::string_view::npos && dash > 0) {
    const ByteSpan basic = AsBytes(text).first(dash);
    // RFC 3492 6.2: the code points before the last delimiter are basic ones.
    if (std::ranges::any_of(basic, [](uint8_t c) { return c >= 0x80; })) return error::kFailed;
    points.assign(basic.begin(), basic.end());
    text.remove_prefix(dash + 1);
  }

  int64_t n = kInitialN;
  int64_t bias = kInitialBias;
  for (int64_t index = 0; !text.empty(); ++index) {
    const auto delta = TakeDelta(text, bias);
    if (!delta) return error::kFailed;
    const int64_t count = std::ssize(points) + 1;
    bias = Adapt(*delta, count, index == 0);
    index += *delta;
    n += index / count;
    index %= count;
    if (n > kMaxCodePoint) return error::kFailed;
    // A surrogate is no character: UTF-8 cannot carry it, nor UTF-16 alone.
    if (IsHighSurrogate(static_cast<char32_t>(n)) || IsLowSurrogate(static_cast<char32_t>(n))) {
      return error::kInvalidEncoding;
    }
    points.insert(points.begin() + index, static_cast<char32_t>(n));
  }
  for (const char32_t point : points) AppendUtf8(out, point);
  return Status::Ok();
}

Status StringBase::AppendIdnaHost(std::string_view host) {
  constexpr std::string_view kIdeographicFullStop = "\xE3\x80\x82";
  ByteString dotted = host;
  dotted.ReplaceAll(kIdeographicFullStop, ".");

  ByteString ascii;
  for (const ShortString& label : StringList::Split(dotted, ".")) {
    if (Has8Bit(label)) {
      ascii.Append("xn--");
      VM_TRY(PunycodeEncode(label, ascii));
    } else {
      ascii.Append(label);
    }
    ascii.AppendChar('.');
  }
  Append(ascii.view().substr(0, ascii.size() - 1));
  return Status::Ok();
}

}  // namespace vellumark
