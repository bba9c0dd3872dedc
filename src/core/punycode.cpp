#include "core/punycode.h"

#include <algorithm>
#include <bit>
#include <vector>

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

/// Counts marked positions, and finds the k-th of them, each in time logarithmic in the size.
class PositionCounter {
 public:
  explicit PositionCounter(size_t size, bool all_marked) : tree_(size + 1, 0) {
    if (!all_marked) return;
    for (size_t i = 1; i <= size; ++i) {
      tree_[i] += 1;
      if (const size_t up = i + (i & (~i + 1)); up <= size) tree_[up] += tree_[i];
    }
  }
  void Mark(size_t position, int64_t change) {
    for (size_t i = position + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += change;
  }
  /// How many positions below `end` are marked.
  int64_t CountBelow(size_t end) const {
    int64_t count = 0;
    for (size_t i = end; i > 0; i -= i & (~i + 1)) count += tree_[i];
    return count;
  }
  /// The position of the marked one with `rank` marked ones before it; there must be one.
  size_t FindMarked(int64_t rank) const {
    size_t position = 0;
    for (size_t step = std::bit_floor(tree_.size() - 1); step > 0; step /= 2) {
      if (position + step < tree_.size() && tree_[position + step] <= rank) {
        position += step;
        rank -= tree_[position];
      }
    }
    return position;
  }

 private:
  std::vector<int64_t> tree_;
};

}  // namespace

// RFC 3492 6.3 walks all code points once for each distinct one. Here the points are visited in
// the order in which their deltas are written, and a counter answers how many smaller points stand
// before each, so that the time follows n log n however many distinct points there are.
Status PunycodeEncode(std::string_view utf8, StringBase& out) {
  std::vector<char32_t> points;
  ByteString text;
  while (const auto point = TakeUtf8(utf8)) {
    points.push_back(*point);
    if (*point < kInitialN) text.AppendChar(static_cast<char>(*point));
  }
  if (!utf8.empty()) return error::kInvalidEncoding;

  PositionCounter smaller(points.size(), /*all_marked=*/false);
  std::vector<size_t> order;
  for (size_t i = 0; i < points.size(); ++i) {
    if (points[i] < kInitialN) {
      smaller.Mark(i, 1);
    } else {
      order.push_back(i);
    }
  }
  std::ranges::stable_sort(order, {}, [&](size_t i) { return points[i]; });

  const auto basic_count = static_cast<int64_t>(text.size());
  if (basic_count > 0) text.AppendChar('-');
  int64_t done = basic_count;
  int64_t delta = 0;
  int64_t bias = kInitialBias;
  char32_t n = kInitialN;
  for (size_t first = 0; first < order.size(); ++delta, ++n) {
    const char32_t next = points[order[first]];
    delta += (next - n) * (done + 1);
    n = next;
    size_t scanned = 0;
    size_t last = first;
    for (; last < order.size() && points[order[last]] == n; ++last) {
      const size_t at = order[last];
      delta += smaller.CountBelow(at) - smaller.CountBelow(scanned);
      if (delta > INT32_MAX) return error::kFailed;
      AppendDelta(text, delta, bias);
      bias = Adapt(delta, done + 1, done == basic_count);
      delta = 0;
      ++done;
      scanned = at + 1;
    }
    delta += smaller.CountBelow(points.size()) - smaller.CountBelow(scanned);
    for (; first < last; ++first) smaller.Mark(order[first], 1);
  }
  out.Append(text);
  return Status::Ok();
}

// Inserting each point into the text as RFC 3492 6.2 does costs time quadratic in its length.
// The insertions are recorded instead and placed afterwards, latest first: an insertion at index i
// ends up in the i-th slot of those that no later insertion takes.
Status PunycodeDecode(std::string_view text, StringBase& out) {
  std::vector<char32_t> basic;
  if (const size_t dash = text.rfind('-'); dash != std::string_view::npos && dash > 0) {
    const ByteSpan bytes = AsBytes(text).first(dash);
    // RFC 3492 6.2: the code points before the last delimiter are basic ones.
    if (std::ranges::any_of(bytes, [](uint8_t c) { return c >= 0x80; })) return error::kFailed;
    basic.assign(bytes.begin(), bytes.end());
    text.remove_prefix(dash + 1);
  }

  struct Insertion {
    int64_t index;
    char32_t point;
  };
  std::vector<Insertion> insertions;
  int64_t n = kInitialN;
  int64_t bias = kInitialBias;
  for (int64_t index = 0; !text.empty(); ++index) {
    const auto delta = TakeDelta(text, bias);
    if (!delta) return error::kFailed;
    const int64_t count = std::ssize(basic) + std::ssize(insertions) + 1;
    bias = Adapt(*delta, count, index == 0);
    index += *delta;
    n += index / count;
    index %= count;
    if (n > kMaxCodePoint) return error::kFailed;
    // A surrogate is no character: UTF-8 cannot carry it, nor UTF-16 alone.
    if (IsHighSurrogate(static_cast<char32_t>(n)) || IsLowSurrogate(static_cast<char32_t>(n))) {
      return error::kInvalidEncoding;
    }
    insertions.push_back({index, static_cast<char32_t>(n)});
  }

  std::vector<char32_t> points(basic.size() + insertions.size());
  std::vector<bool> taken(points.size());
  PositionCounter free_slots(points.size(), /*all_marked=*/true);
  for (auto insertion = insertions.rbegin(); insertion != insertions.rend(); ++insertion) {
    const size_t slot = free_slots.FindMarked(insertion->index);
    points[slot] = insertion->point;
    taken[slot] = true;
    free_slots.Mark(slot, -1);
  }
  // The basic points keep their order in the slots that are left.
  auto next_basic = basic.begin();
  for (size_t slot = 0; slot < points.size(); ++slot) {
    if (!taken[slot]) points[slot] = *next_basic++;
  }
  for (const char32_t point : points) AppendUtf8(out, point);
  return Status::Ok();
}

Status CheckDnsHostLength(std::string_view host) {
  constexpr size_t kMaxLabel = 63;
  constexpr size_t kMaxHost = 253;
  if (host.ends_with('.')) host.remove_suffix(1);
  if (host.size() > kMaxHost) return error::kInvalidEncoding;
  for (std::string_view rest = host; !rest.empty();) {
    const size_t dot = std::min(rest.find('.'), rest.size());
    if (dot > kMaxLabel) return error::kInvalidEncoding;
    rest.remove_prefix(std::min(dot + 1, rest.size()));
  }
  return Status::Ok();
}

}  // namespace vellumark
