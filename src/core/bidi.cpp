#include "core/bidi.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "core/unicode.h"
#include "platform/dynamic_library.h"

namespace vellumark {
namespace {

/// The bidirectional classes that the built-in reordering tells apart (UAX #9, table 4).
enum class Bidi { kL, kR, kAL, kEN, kAN, kNSM, kWS, kON };

struct Range {
  char32_t first, last;
  Bidi bidi;
};

// The blocks of the right-to-left scripts and their digits and marks; what is not listed is a
// left-to-right letter unless it is ASCII, General Punctuation or a symbol.
constexpr Range kRanges[] = {
    {0x0300, 0x036F, Bidi::kNSM}, {0x0591, 0x05BD, Bidi::kNSM}, {0x05BF, 0x05BF, Bidi::kNSM},
    {0x05C1, 0x05C2, Bidi::kNSM}, {0x05C4, 0x05C5, Bidi::kNSM}, {0x05C7, 0x05C7, Bidi::kNSM},
    {0x0590, 0x05FF, Bidi::kR},   {0x0610, 0x061A, Bidi::kNSM}, {0x064B, 0x065F, Bidi::kNSM},
    {0x0660, 0x0669, Bidi::kAN},  {0x066B, 0x066C, Bidi::kAN},  {0x0670, 0x0670, Bidi::kNSM},
    {0x06D6, 0x06DC, Bidi::kNSM}, {0x06DF, 0x06E4, Bidi::kNSM}, {0x06E7, 0x06E8, Bidi::kNSM},
    {0x06EA, 0x06ED, Bidi::kNSM}, {0x06F0, 0x06F9, Bidi::kEN},  {0x0600, 0x06FF, Bidi::kAL},
    {0x0700, 0x074F, Bidi::kAL},  {0x0750, 0x077F, Bidi::kAL},  {0x07C0, 0x085F, Bidi::kR},
    {0x08A0, 0x08FF, Bidi::kAL},  {0x2000, 0x200A, Bidi::kWS},  {0x200B, 0x200D, Bidi::kON},
    {0x200E, 0x200E, Bidi::kL},   {0x200F, 0x200F, Bidi::kR},   {0x2010, 0x206F, Bidi::kON},
    {0x2070, 0x2079, Bidi::kEN},  {0x2080, 0x2089, Bidi::kEN},  {0x20A0, 0x20CF, Bidi::kON},
    {0x2100, 0x214F, Bidi::kON},  {0x2190, 0x2BFF, Bidi::kON},  {0x3000, 0x3000, Bidi::kWS},
    {0x3001, 0x3003, Bidi::kON},  {0xFB1D, 0xFB4F, Bidi::kR},   {0xFB50, 0xFDFF, Bidi::kAL},
    {0xFE70, 0xFEFF, Bidi::kAL},
};

Bidi ClassOf(char32_t c) {
  if (c < 0x80) {
    if (c >= '0' && c <= '9') return Bidi::kEN;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return Bidi::kL;
    return c == ' ' || c == '\t' ? Bidi::kWS : Bidi::kON;
  }
  if (c == 0xA0) return Bidi::kON;
  if (c < 0xC0) return c == 0xAA || c == 0xB5 || c == 0xBA ? Bidi::kL : Bidi::kON;
  if (c == 0xD7 || c == 0xF7) return Bidi::kON;
  for (const Range& range : kRanges) {
    if (c >= range.first && c <= range.last) return range.bidi;
  }
  return Bidi::kL;
}

/// The Bidi_Mirroring_Glyph of the common pairs (UAX #9 rule L4).
char32_t Mirrored(char32_t c) {
  constexpr std::pair<char32_t, char32_t> kPairs[] = {{'(', ')'}, {'[', ']'},   {'{', '}'},
                                                      {'<', '>'}, {0xAB, 0xBB}, {0x2039, 0x203A}};
  for (const auto& [open, close] : kPairs) {
    if (c == open) return close;
    if (c == close) return open;
  }
  return c;
}

bool IsStrongForNeutrals(Bidi bidi) {
  return bidi == Bidi::kL || bidi == Bidi::kR || bidi == Bidi::kEN || bidi == Bidi::kAN;
}
/// Rule N1 takes digits for right-to-left.
Bidi DirectionForNeutrals(Bidi bidi) { return bidi == Bidi::kL ? Bidi::kL : Bidi::kR; }

// ICU's C interface (unicode/ubidi.h), whose names carry the major version.
using UBiDi = struct UBiDi;
using UErrorCode = int;
constexpr uint8_t kDefaultLtr = 0xFE;  // UBIDI_DEFAULT_LTR
constexpr uint16_t kDoMirroring = 2;   // UBIDI_DO_MIRRORING

#define VM_STRINGIFY(x) #x
#define VM_ICU_NAME(name, version) VM_STRINGIFY(name##_##version)
#define VM_ICU_SYMBOL(name, version) VM_ICU_NAME(name, version)

}  // namespace

struct IcuBidi::Functions {
  platform::DynamicLibrary library;
  UBiDi* (*open)();
  void (*set_paragraph)(UBiDi*, const char16_t*, int32_t, uint8_t, uint8_t*, UErrorCode*);
  int32_t (*write_reordered)(UBiDi*, char16_t*, int32_t, uint16_t, UErrorCode*);
  void (*close)(UBiDi*);
};

IcuBidi::IcuBidi() {
#ifdef VELLUMARK_ICU_MAJOR
  static Functions icu;
  const ByteString path = Concat("libicuuc.so.", VELLUMARK_ICU_MAJOR);
  if (icu.library.Open(path.c_str()) &&
      icu.library.Find(VM_ICU_SYMBOL(ubidi_open, VELLUMARK_ICU_MAJOR), icu.open) &&
      icu.library.Find(VM_ICU_SYMBOL(ubidi_setPara, VELLUMARK_ICU_MAJOR), icu.set_paragraph) &&
      icu.library.Find(VM_ICU_SYMBOL(ubidi_writeReordered, VELLUMARK_ICU_MAJOR),
                       icu.write_reordered) &&
      icu.library.Find(VM_ICU_SYMBOL(ubidi_close, VELLUMARK_ICU_MAJOR), icu.close)) {
    functions_ = &icu;
  }
#endif
}

IcuBidi::~IcuBidi() = default;

const IcuBidi& IcuBidi::Instance() {
  static const IcuBidi bidi;
  return bidi;
}

ByteString IcuBidi::ToVisualOrder(std::string_view line) const {
  if (!functions_ || !IsValidUtf8(line)) return ToVisualOrderBuiltIn(line);
  constexpr auto kOrder = std::endian::native;
  ByteString utf16;
  if (!Utf8ToUtf16(line, kOrder, utf16).ok() || utf16.size() / 2 > INT32_MAX / 2) return line;
  std::vector<char16_t> units(utf16.size() / 2);
  std::copy_n(utf16.data(), utf16.size(), reinterpret_cast<uint8_t*>(units.data()));
  // Mirroring may add nothing, so the visual text is as long as the logical one.
  std::vector<char16_t> visual(units.size() + 1);
  UErrorCode error = 0;
  UBiDi* bidi = functions_->open();
  if (!bidi) return ToVisualOrderBuiltIn(line);
  functions_->set_paragraph(bidi, units.data(), static_cast<int32_t>(units.size()), kDefaultLtr,
                            nullptr, &error);
  const int32_t length = error > 0 ? 0
                                   : functions_->write_reordered(
                                         bidi, visual.data(), static_cast<int32_t>(visual.size()),
                                         kDoMirroring, &error);
  functions_->close(bidi);
  if (error > 0) return ToVisualOrderBuiltIn(line);
  ByteString out;
  const std::string_view bytes(reinterpret_cast<const char*>(visual.data()),
                               static_cast<size_t>(length) * 2);
  return Utf16ToUtf8(bytes, kOrder, out).ok() ? out : ByteString(line);
}

ByteString IcuBidi::ToVisualOrderBuiltIn(std::string_view line) {
  if (!IsValidUtf8(line)) return line;
  std::vector<char32_t> text;
  for (std::string_view rest = line; !rest.empty();) text.push_back(*TakeUtf8(rest));
  const size_t count = text.size();
  std::vector<Bidi> types(count);
  std::ranges::transform(text, types.begin(), ClassOf);

  // P2, P3: the first strong character decides the paragraph.
  const auto first_strong = std::ranges::find_if(
      types, [](Bidi t) { return t == Bidi::kL || t == Bidi::kR || t == Bidi::kAL; });
  const int paragraph = first_strong != types.end() && *first_strong != Bidi::kL ? 1 : 0;
  const Bidi embedding = paragraph ? Bidi::kR : Bidi::kL;

  // W1 to W3, and W7.
  Bidi last_strong = embedding;
  for (size_t i = 0; i < count; ++i) {
    Bidi& type = types[i];
    if (type == Bidi::kNSM) type = i == 0 ? embedding : types[i - 1];
    if (type == Bidi::kEN && last_strong == Bidi::kAL) type = Bidi::kAN;
    if (type == Bidi::kL || type == Bidi::kR || type == Bidi::kAL) last_strong = type;
    if (type == Bidi::kAL) type = Bidi::kR;
    if (type == Bidi::kEN && last_strong == Bidi::kL) type = Bidi::kL;
  }
  // N1, N2: a run of neutrals between two of one direction takes it, else the embedding's.
  for (size_t i = 0; i < count;) {
    if (IsStrongForNeutrals(types[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < count && !IsStrongForNeutrals(types[end])) ++end;
    const Bidi before = i == 0 ? embedding : DirectionForNeutrals(types[i - 1]);
    const Bidi after = end == count ? embedding : DirectionForNeutrals(types[end]);
    std::fill(types.begin() + static_cast<std::ptrdiff_t>(i),
              types.begin() + static_cast<std::ptrdiff_t>(end),
              before == after ? before : embedding);
    i = end;
  }
  // I1, I2.
  std::vector<int> levels(count, paragraph);
  for (size_t i = 0; i < count; ++i) {
    const Bidi type = types[i];
    if (paragraph == 0) {
      levels[i] += type == Bidi::kR ? 1 : type == Bidi::kAN || type == Bidi::kEN ? 2 : 0;
    } else {
      levels[i] += type == Bidi::kL || type == Bidi::kEN || type == Bidi::kAN ? 1 : 0;
    }
  }
  // L1: white space at the end of the line goes back to the paragraph's level.
  for (size_t i = count; i-- > 0 && ClassOf(text[i]) == Bidi::kWS;) levels[i] = paragraph;

  // L4 before L2, while each character is still beside its level.
  for (size_t i = 0; i < count; ++i) {
    if (levels[i] % 2 == 1) text[i] = Mirrored(text[i]);
  }
  // L2: from the highest level down to the lowest odd one, reverse every run at that level or more.
  const int highest = count ? *std::ranges::max_element(levels) : 0;
  for (int level = highest; level >= 1; --level) {
    for (size_t i = 0; i < count;) {
      if (levels[i] < level) {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < count && levels[end] >= level) ++end;
      std::reverse(text.begin() + static_cast<std::ptrdiff_t>(i),
                   text.begin() + static_cast<std::ptrdiff_t>(end));
      std::reverse(levels.begin() + static_cast<std::ptrdiff_t>(i),
                   levels.begin() + static_cast<std::ptrdiff_t>(end));
      i = end;
    }
  }
  ByteString out;
  for (const char32_t c : text) AppendUtf8(out, c);
  return out;
}

}  // namespace vellumark
