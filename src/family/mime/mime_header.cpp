#include "family/mime/mime_header.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

#include "core/mime/mime_text.h"
#include "core/string_util.h"
#include "core/unicode.h"
#include "platform/charset.h"

namespace vellumark {
namespace {

constexpr size_t kNone = std::string_view::npos;

uint8_t At(std::string_view text, size_t i) { return static_cast<uint8_t>(text[i]); }

/// The length of the line break at `i` (CR LF or LF), or 0.
size_t LineBreakAt(std::string_view text, size_t i) {
  if (text[i] == '\n') return 1;
  return text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 0;
}

/// A line break that a blank or tab follows: the header goes on.
size_t FoldAt(std::string_view text, size_t i) {
  const size_t length = LineBreakAt(text, i);
  return length != 0 && i + length < text.size() && IsFoldingBlank(text[i + length]) ? length : 0;
}

/// Whether a LF at `i` ends a header: the end of the text or a byte that starts a new line of
/// text follows it. A blank, and any byte below 14, continue the header.
bool EndsHeader(std::string_view text, size_t i) {
  return i + 1 == text.size() || (text[i + 1] != ' ' && At(text, i + 1) >= 14);
}

/// From `from` on, the first LF that ends a header, or npos.
size_t FindHeaderEnd(std::string_view text, size_t from) {
  for (size_t i = text.find('\n', from); i != kNone; i = text.find('\n', i + 1)) {
    if (EndsHeader(text, i)) return i;
  }
  return kNone;
}

std::string_view DropTrailingCr(std::string_view text) {
  return text.ends_with('\r') ? text.substr(0, text.size() - 1) : text;
}

/// The section number after the first '*' of an extended name; 0 when none is given.
uint32_t SectionNumber(std::string_view name) {
  const size_t star = name.find('*');
  if (star == kNone) return 0;
  uint32_t number = 0;
  // RFC 2231 numbers have no leading zeros and few digits; more than nine cannot be a real one.
  for (size_t i = star + 1; i < name.size() && i <= star + 9 && IsDigit(name[i]); ++i) {
    number = number * 10 + static_cast<uint32_t>(name[i] - '0');
  }
  return number;
}

std::string_view BaseName(std::string_view name) {
  const size_t star = name.find('*');
  return star == kNone || star == 0 ? name : name.substr(0, star);
}

void AppendPercentDecoded(std::string_view text, ByteString& out) {
  for (size_t i = 0; i < text.size(); ++i) {
    const int value =
        text[i] == '%' && i + 2 < text.size() ? HexPairValue(text[i + 1], text[i + 2]) : -1;
    if (value < 0) {
      out.AppendChar(text[i]);
      continue;
    }
    out.AppendChar(static_cast<char>(value));
    i += 2;
  }
}

}  // namespace

bool ParseHeaderLine(std::string_view& text, bool with_parameters, HeaderLine& out) {
  if (text.empty()) return false;
  const HeaderField split = MimeText::SplitHeaderValue(text);
  if (split.value.empty()) return false;
  out = {.field = split.name, .value = {}, .parameters = {}};

  size_t i = text.size() - split.value.size();
  while (i < text.size()) {
    if (IsFoldingBlank(text[i])) {
      ++i;
    } else if (const size_t fold = FoldAt(text, i)) {
      i += fold;
    } else {
      break;
    }
  }

  const size_t start = i;
  size_t line_break = 0;
  while (i < text.size()) {
    if (const size_t length = LineBreakAt(text, i)) {
      if (FoldAt(text, i) == 0) {
        line_break = length;
        break;
      }
      i += length;
    } else if ((with_parameters && text[i] == ';') || (At(text, i) < 32 && text[i] != '\t')) {
      break;
    } else {
      ++i;
    }
  }
  out.value = text.substr(start, i - start);

  if (i == text.size()) {
    text = {};
    return true;
  }
  if (line_break != 0) {
    text.remove_prefix(i + line_break);
    return true;
  }

  size_t rest = i;
  if (text[i] == ';') {
    size_t p = i + 1;
    while (p < text.size() && (At(text, p) < 33 || text[p] == ';')) {
      if (text[p] == '\n' && EndsHeader(text, p)) {
        text.remove_prefix(p + 1);
        return true;
      }
      ++p;
    }
    rest = p;
  }
  const size_t end = FindHeaderEnd(text, rest);
  if (text[i] == ';') {
    out.parameters = DropTrailingCr(text.substr(rest, end == kNone ? kNone : end - rest));
  }
  text = end == kNone ? std::string_view() : text.substr(end + 1);
  return true;
}

void HeaderBlock::Index() const {
  if (indexed_) return;
  const std::string_view block = text_;
  const auto span_of = [&](std::string_view part) {
    return Span{static_cast<uint32_t>(part.data() - block.data()),
                static_cast<uint32_t>(part.size())};
  };
  // The two walks can part ways on a line break followed by a control byte, so each keeps its
  // own list, as each of the operations that read them asks.
  HeaderLine header;
  for (std::string_view rest = block; ParseHeaderLine(rest, /*with_parameters=*/true, header);) {
    fields_.push_back(span_of(header.field));
  }
  for (std::string_view rest = block; ParseHeaderLine(rest, /*with_parameters=*/false, header);) {
    values_.push_back(span_of(header.value));
  }
  indexed_ = true;
}

std::string_view HeaderBlock::At(const std::vector<Span>& spans, int index) const {
  if (index < 0 || static_cast<size_t>(index) >= spans.size()) return {};
  const Span span = spans[static_cast<size_t>(index)];
  return text_.view().substr(span.start, span.length);
}

int HeaderBlock::count() const {
  Index();
  return static_cast<int>(fields_.size());
}

std::string_view HeaderBlock::field(int index) const {
  Index();
  return At(fields_, index);
}

std::string_view HeaderBlock::value(int index) const {
  Index();
  return At(values_, index);
}

ByteString FullHeaderValue(const HeaderLine& header) {
  if (header.parameters.empty()) return header.value;
  return Concat(header.value, "; ", header.parameters);
}

void FindHeaderValue(std::string_view headers, std::string_view name, ByteString& out) {
  HeaderLine header;
  while (ParseHeaderLine(headers, /*with_parameters=*/true, header)) {
    if (!EqualsNoCase(StringUtil::Trim(header.field, " "), name)) continue;
    out = FullHeaderValue(header);
    if (out.EndsWith(kCrLf)) out.Resize(out.size() - 2);
    return;
  }
}

ByteString ParameterValue(std::string_view text) {
  // Unfolds as it goes, and stops at the end of the value rather than at the end of the text.
  ByteString value;
  bool quoted = false;
  bool started = false;
  bool quoted_value = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      while (!quoted && i + 1 < text.size() && IsFoldingBlank(text[i + 1])) ++i;
      continue;
    }
    const char c = text[i];
    if (c == '"') quoted = !quoted;
    if (!started) {
      started = true;
      quoted_value = c == '"';
      if (quoted_value) continue;
    }
    if (quoted_value ? c == '"' : c == ';') break;
    value.AppendChar(c);
  }
  return value;
}

size_t FindParameter(std::string_view parameters, std::string_view key) {
  for (size_t from = 0;;) {
    const size_t found = FindNoCase(parameters.substr(from), key);
    if (found == kNone) return kNone;
    const size_t at = from + found;
    if (at == 0 || !IsLetter(parameters[at - 1])) return at + key.size();
    from = at + 1;
  }
}

int TransferEncodingCode(std::string_view value) {
  ByteString compact;
  for (const char c : value) {
    if (!IsFoldingBlank(c)) compact.AppendChar(c);
  }
  const auto is_start_of = [&compact](std::string_view name) {
    return compact.size() <= name.size() && EqualsNoCase(name.substr(0, compact.size()), compact);
  };
  if (!compact.empty() && is_start_of("x-uuencode")) return kMimeUuencode;
  for (size_t i = 0; i < kMimeEncodingNames.size(); ++i) {
    if (is_start_of(kMimeEncodingNames[i])) return static_cast<int>(i);
  }
  return kMimeUnrecognised;
}

void JoinParameterSections(std::span<const ParameterSection> sections, ByteString& out,
                           int code_page) {
  out.Clear();
  std::string_view charset;
  bool first_encoded = true;
  for (const ParameterSection& section : sections) {
    std::string_view value = section.value;
    if (!section.name.ends_with('*')) {
      out.Append(value);
      continue;
    }
    if (first_encoded && value.find('\'') != value.rfind('\'')) {
      charset = value.substr(0, value.find('\''));
      value.remove_prefix(value.rfind('\'') + 1);
    }
    first_encoded = false;
    AppendPercentDecoded(value, out);
  }
  if (!charset.empty()) {
    ConvertCharset(out, charset, platform::CharsetOfCodePage(code_page));
  }
}

void DecodeParameters(std::string_view text, ByteString& out, int code_page, bool& extended,
                      StringArray* names, StringArray* values) {
  extended = false;
  std::vector<ParameterSection> pieces;
  text = StringUtil::Trim(text, " \t\r\n");
  while (!text.empty()) {
    const std::string_view piece = CutAtChar(text, ';');
    const size_t equals = piece.find('=');
    if (equals != kNone && equals > 0) {
      const ParameterSection section = {
          .name = StringUtil::Trim(piece.substr(0, equals), " \t\r\n;"),
          .value = StringUtil::Trim(piece.substr(equals + 1), " \t\r\n;\"")};
      extended = extended || section.name.ends_with('*') || section.name.find("*0") != kNone;
      pieces.push_back(section);
    }
  }

  if (!extended) {
    for (const ParameterSection& piece : pieces) {
      if (names) names->Append(piece.name);
      if (values) values->Append(piece.value);
    }
    return;
  }

  // The sections of each name, in the order in which the names first appear.
  std::vector<std::string_view> bases;
  std::unordered_map<std::string_view, std::vector<ParameterSection>> sections;
  for (const ParameterSection& piece : pieces) {
    auto [entry, added] = sections.try_emplace(BaseName(piece.name));
    if (added) bases.push_back(entry->first);
    entry->second.push_back(piece);
  }

  out.Clear();
  for (const std::string_view base : bases) {
    std::vector<ParameterSection>& list = sections[base];
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
      return SectionNumber(a.name) < SectionNumber(b.name);
    });
    ByteString value;
    JoinParameterSections(list, value, code_page);
    if (!out.empty()) out.Append("; ");
    out.Append(Concat(base, "=\"", value, '"'));
    if (names) names->Append(base);
    if (values) values->Append(value);
  }
}

void MakeSafeFileName(ByteString& name) {
  constexpr std::string_view kUnsafe = "\\\"/:?*<>|";
  for (char& c : name) {
    if (static_cast<uint8_t>(c) < 32 || kUnsafe.find(c) != kNone) c = '_';
  }
}

ByteString StripComments(std::string_view text) {
  ByteString out;
  while (!text.empty()) {
    const size_t open = text.find('(');
    out.Append(text.substr(0, open));
    if (open == kNone) break;
    const size_t close = text.find(')', open);
    text = close == kNone ? std::string_view() : text.substr(close + 1);
  }
  return StringUtil::Trim(out.view(), " \t");
}

}  // namespace vellumark
