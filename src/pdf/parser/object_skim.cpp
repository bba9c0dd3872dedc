// Reading the entries of an indirect dictionary without making its objects, for readers that only
// need to know a few of them now. It accepts exactly the text that ObjectParser would read without
// a complaint or a note in the flags, and gives up on anything else.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "core/number_util.h"
#include "core/string_util.h"
#include "pdf/file.h"
#include "pdf/objects/characters.h"
#include "pdf/parser/object_loader.h"
#include "pdf/parser/plain_bytes.h"
#include "pdf/parser/plain_skim.h"
#include "platform/cpu_features.h"

namespace vellumark {

#ifndef VM_X86_KERNELS
uint64_t plain_bytes::NotPlainBlock(const uint8_t* bytes) {
  uint64_t bits = 0;
  for (size_t i = 0; i < kBlockSize; ++i) bits |= uint64_t{!IsPlain(bytes[i])} << i;
  return bits;
}
#endif

namespace {

using plain_bytes::kTextClass;
using Kind = DictionarySkim::Kind;

// Deeper values are left to the parser, which has its own bound.
constexpr int kMaxSkimDepth = 32;

bool FollowsObjectId(const Token& token) {
  return token.type == TokenType::kR || token.type == TokenType::kObj;
}

class Skimmer {
 public:
  Skimmer(Lexer& lexer, std::map<int64_t, ObjectLoader::ReferenceRun>& runs)
      : lexer_(lexer), runs_(runs) {}

  bool Next(Token& token) { return lexer_.NextSkippingComments(token).ok(); }

  /// After "<<". With `keys`, fills the values of those that it meets.
  bool Dictionary(std::span<const std::string_view> keys, DictionarySkim* skim, int depth) {
    Token token;
    if (!Next(token)) return false;
    while (token.type != TokenType::kEndDictionary) {
      if (token.type != TokenType::kName) return false;
      DictionarySkim::Value* slot = nullptr;
      if (skim) {
        const std::string_view key = token.text.view();
        for (size_t i = 0; i < keys.size(); ++i) {
          if (key.size() != keys[i].size() + 1 || key.substr(1) != keys[i]) continue;
          slot = &skim->values[i];
          // A second entry of the same key is left to the parser.
          if (slot->kind != Kind::kAbsent) return false;
        }
        // An escaped name might spell one of the keys.
        if (key.find('#') != std::string_view::npos) return false;
      }
      // A value that no one asked for is passed over without tokens, where the lexer can; a list
      // of references, such as a long Kids array, the quickest way.
      if (!slot) {
        const int64_t value_start = lexer_.position();
        lexer_.ReadWhiteSpace();
        if (depth < kMaxSkimDepth && lexer_.Accept('[')) {
          if (ReadReferences(nullptr)) {
            if (!Next(token)) return false;
            continue;
          }
          lexer_.Seek(value_start);
        }
        const Lexer::Skip skip = lexer_.SkipValue(kMaxSkimDepth - depth);
        if (skip == Lexer::Skip::kRefused) return false;
        if (skip == Lexer::Skip::kDone) {
          if (!Next(token)) return false;
          continue;
        }
      }
      if (!Next(token) || token.type == TokenType::kEndDictionary ||
          token.type == TokenType::kEndOfData || !EntryValue(token, slot, depth)) {
        return false;
      }
    }
    return true;
  }

 private:
  /// As ObjectParser::ParseEntryValue: leaves `token` at the one after the value.
  bool EntryValue(Token& token, DictionarySkim::Value* slot, int depth) {
    if (!token.IsInteger()) return Value(token, slot, depth) && Next(token);
    Token first = std::move(token);
    if (!Next(token) || FollowsObjectId(token)) return false;
    if (!token.IsInteger()) return Value(first, slot, depth);
    const ObjectId id{first.GetInteger(), token.GetInteger()};
    if (!Next(token) || token.type != TokenType::kR) return false;
    if (slot) *slot = {.kind = Kind::kReference, .reference = id};
    return Next(token);
  }

  bool Value(const Token& token, DictionarySkim::Value* slot, int depth) {
    DictionarySkim::Value ignored;
    DictionarySkim::Value& value = slot ? *slot : ignored;
    switch (token.type) {
      case TokenType::kName:
        if (token.text.view().find('#') != std::string_view::npos) return false;
        value = {.kind = Kind::kName, .text = CompactString(token.text.view().substr(1))};
        return true;
      case TokenType::kNumber:
        value = {.kind = Kind::kNumber, .text = token.text};
        return true;
      case TokenType::kString:
      case TokenType::kBoolean:
      case TokenType::kNull:
        value = {.kind = Kind::kOther};
        return true;
      case TokenType::kBeginArray:
        value = {.kind = Kind::kArray};
        if (slot && ReadReferences(&value.references)) {
          value.only_numbers = value.references.empty();
          return true;
        }
        value.references.clear();
        return depth < kMaxSkimDepth && Array(slot ? &value : nullptr, depth + 1);
      case TokenType::kBeginDictionary:
        value = {.kind = Kind::kOther};
        return depth < kMaxSkimDepth && Dictionary({}, nullptr, depth + 1);
      default:
        return false;
    }
  }

  /// After "[": an array of references alone, "N G R" each, read to its "]" without tokens, as a
  /// long Kids array is; into `out`, empty, unless it is null. Anything else leaves the lexer
  /// where it was.
  bool ReadReferences(ObjectIdList* out) {
    lexer_.ReadWhiteSpace();
    const int64_t start = lexer_.position();
    if (const auto run = runs_.find(start); run != runs_.end() && (!out || run->second.ids)) {
      if (out) {
        *out = std::move(*run->second.ids);
        run->second.ids.reset();
      }
      lexer_.Seek(run->second.end);
      return true;
    }
    // Those passed over are kept as well, for the skim that will want them.
    ObjectIdList kept;
    ObjectIdList* const items = out ? out : &kept;
    const auto give_up = [&] {
      lexer_.Seek(start);
      items->clear();
      return false;
    };
    const auto done = [&] {
      if (!lexer_.status().ok()) return give_up();
      constexpr size_t kLongRun = 256;
      if (items->size() >= kLongRun) {
        ObjectLoader::ReferenceRun& run = runs_[start];
        run.end = lexer_.position();
        if (!out) {
          kept.ShrinkToFit();
          run.ids = std::move(kept);
        }
      }
      return true;
    };
    const auto read_integer = [&](int& value) {
      lexer_.ReadWhiteSpace();
      const std::string_view word = lexer_.ReadWord();
      if (!PdfNumber::IsIntegerToken(word)) return false;
      value = TextToInt(word);
      return true;
    };
    for (;;) {
      // The plain items that lie whole in the window are read from its bytes; the lexer reads the
      // one that it cuts, and any that is written otherwise.
      const std::string_view window = lexer_.PeekBytes(SIZE_MAX);
      size_t used = 0;
      for (ObjectId id; ReadPlainReference(window, used, id);) items->push_back(id);
      lexer_.SkipBytes(used);
      lexer_.ReadWhiteSpace();
      if (lexer_.Accept(']')) return done();
      ObjectId id;
      if (!read_integer(id.number) || !read_integer(id.generation)) return give_up();
      lexer_.ReadWhiteSpace();
      if (lexer_.ReadWord() != "R") return give_up();
      items->push_back(id);
    }
  }

  /// White space and "N G R" at `at` in `text`, with N and G of at most nine digits each and
  /// the R ended within the text, as the lexer would read them; moves `at` past it.
  static bool ReadPlainReference(std::string_view text, size_t& at, ObjectId& out) {
    size_t p = at;
    const auto space = [&] {
      const size_t before = p;
      while (p < text.size() && PdfHelpers::IsWhiteSpace(text[p])) ++p;
      return p > before;
    };
    const auto digits = [&](int& value) {
      const size_t before = p;
      value = 0;
      while (p < text.size() && IsDigit(text[p]) && p - before < 9)
        value = value * 10 + (text[p++] - '0');
      // A word of other bytes, or cut by the end of the text, is the lexer's.
      return p > before && p < text.size() && !PdfHelpers::IsRegular(text[p]);
    };
    space();
    if (!digits(out.number) || !space() || !digits(out.generation) || !space() ||
        p + 1 >= text.size() || text[p] != 'R' || PdfHelpers::IsRegular(text[p + 1])) {
      return false;
    }
    at = p + 1;
    return true;
  }

  /// As ObjectParser::ParseArray, which holds back two integers that an R may make a reference of.
  bool Array(DictionarySkim::Value* array, int depth) {
    Token held[2];
    int held_count = 0;
    const auto release_first = [&] {
      if (array) {
        array->numbers.push_back(held[0].text);
        array->only_references = false;
      }
      std::swap(held[0], held[1]);
      --held_count;
    };
    for (Token token;;) {
      if (!Next(token)) return false;
      if (token.IsInteger()) {
        if (held_count == 2) release_first();
        std::swap(held[held_count++], token);
        continue;
      }
      if (held_count == 2 && FollowsObjectId(token)) {
        if (token.type != TokenType::kR) return false;
        held_count = 0;
        if (array) {
          array->only_numbers = false;
          array->references.push_back({held[0].GetInteger(), held[1].GetInteger()});
        }
        continue;
      }
      if (array && token.type != TokenType::kEndArray) array->only_references = false;
      while (held_count > 0) release_first();
      if (token.type == TokenType::kEndArray) return true;
      if (token.type == TokenType::kEndOfData) return false;
      if (!Value(token, nullptr, depth)) return false;
      if (!array) continue;
      if (token.type == TokenType::kNumber) {
        array->numbers.push_back(token.text);
      } else {
        array->only_numbers = false;
      }
    }
  }

  Lexer& lexer_;
  std::map<int64_t, ObjectLoader::ReferenceRun>& runs_;
};

}  // namespace

std::optional<DictionarySkim> ObjectLoader::SkimDictionary(ObjectId id,
                                                           std::span<const std::string_view> keys) {
  const std::optional<XRefEntry> entry = file_.FindXRefEntry(id);
  if (!entry || entry->IsInObjectStream() || !loading_.empty() || entry->offset < 1 ||
      entry->offset >= input().GetSize()) {
    return std::nullopt;
  }
  // Most objects lie whole in the input's window, and most of those are written plainly.
  constexpr size_t kMaxPlainText = 4096;
  if (std::string_view window; input().Peek(entry->offset, window).ok()) {
    std::optional<DictionarySkim> plain = SkimPlainDictionary(
        id, window.substr(0, kMaxPlainText), input().GetSize() - entry->offset, keys);
    if (plain) return plain;
  }
  return SkimDictionaryWithTokens(id, keys);
}

std::optional<DictionarySkim> ObjectLoader::SkimDictionaryWithTokens(
    ObjectId id, std::span<const std::string_view> keys) {
  const std::optional<XRefEntry> entry = file_.FindXRefEntry(id);
  if (!entry || entry->IsInObjectStream() || !loading_.empty() || entry->offset < 1 ||
      entry->offset >= input().GetSize()) {
    return std::nullopt;
  }
  // Its complaints are not reported: the parser makes them again if they matter.
  const OwnedObject silent;
  Lexer lexer(input(), entry->offset, limits_, silent);
  Token number, generation, keyword, token;
  if (!lexer.Next(number).ok() || !lexer.Next(generation).ok() || !number.IsInteger() ||
      !generation.IsInteger() || ObjectId{number.GetInteger(), generation.GetInteger()} != id ||
      !lexer.Next(keyword).ok() || keyword.type != TokenType::kObj) {
    return std::nullopt;
  }
  // Without a line break after "obj" the parser notes that the layout is not ours.
  const std::string_view lead = keyword.trailing.view();
  if (lead.empty() || !PdfHelpers::IsLineBreak(lead[0])) return std::nullopt;
  if (!lexer.NextSkippingComments(token).ok() || token.type != TokenType::kBeginDictionary)
    return std::nullopt;

  DictionarySkim skim;
  skim.values.resize(keys.size());
  if (!Skimmer(lexer, reference_runs_).Dictionary(keys, &skim, 0)) return std::nullopt;
  // No stream follows, and "endobj" ends it as it should.
  if (lexer.Peek() == Lexer::kEnd || lexer.Peek() == '%' || lexer.ReadWord() != kEndObjKeyword ||
      !lexer.status().ok() || lexer.saw_byte_order_mark()) {
    return std::nullopt;
  }
  return skim;
}

namespace {

/// Moves past a run of digits, at most 10 of them; false when there is none or more follow. Read
/// for each page of a long document.
[[gnu::always_inline]] inline bool SkipDigits(std::string_view text, size_t& at, int64_t& value) {
  const size_t start = at;
  const size_t bound = std::min(text.size(), start + 10);
  int64_t number = 0;
  while (at < bound && IsDigit(text[at])) number = number * 10 + (text[at++] - '0');
  value = number;
  return at > start && (at == text.size() || !IsDigit(text[at]));
}

[[gnu::always_inline]] inline bool SkipWhiteSpace(std::string_view text, size_t& at) {
  const size_t start = at;
  while (at < text.size() && PdfHelpers::IsWhiteSpace(text[at])) ++at;
  return at > start;
}

/// Whether `word` stands in the text at `at`, which is not past its end.
[[gnu::always_inline]] inline bool WordAt(std::string_view text, size_t at, std::string_view word) {
  return text.size() - at >= word.size() &&
         std::memcmp(text.data() + at, word.data(), word.size()) == 0;
}

/// Where a scan of a dictionary's body is, and what it has found.
struct BodyScan {
  /// At the next byte to look at; after the dictionary's ">>" once it is read.
  const uint8_t* at = nullptr;
  /// Below 1 only before the first "<<" and after the last ">>".
  int depth = 0;
  uint32_t found = 0;
  uint32_t other = 0;
};

/// Notes in `scan.other` which of the `matched` words at `name` are followed by anything but a
/// name.
void NoteFollowers(BodyScan& scan, const uint8_t* name, const uint8_t* stop, const ScanWords& words,
                   uint32_t matched) {
  for (; matched != 0; matched &= matched - 1) {
    const int i = std::countr_zero(matched);
    const uint8_t* end = name + words.words()[static_cast<size_t>(i)].size();
    while (end != stop && PdfHelpers::IsWhiteSpace(static_cast<char>(*end))) ++end;
    if (end == stop || *end != '/') scan.other |= uint32_t{1} << i;
  }
}

/// Reads the body of a dictionary from `scan.at`, at "<<" or inside it, to its ">>"; false when
/// its text is not plain enough. The reference, a byte at a time: only names, numbers, keywords
/// and brackets, so that no string or comment can hide a key, nor an escape spell one, and the
/// first ">>" at the outer level ends the dictionary. The names of the outer level, keys among
/// them, are compared with the words whole; those of a nested dictionary are no keys of this one.
bool ScanBodyOneByOne(BodyScan& scan, const uint8_t* const stop, const ScanWords& words) {
  using plain_bytes::kNameByte, plain_bytes::kRefuse, plain_bytes::kSlash;
  const uint8_t* p = scan.at;
  for (;;) {
    p = plain_bytes::SkipOneByOne(p, stop);
    if (p == stop) return false;
    const uint8_t kind = kTextClass[*p];
    if (kind == kRefuse) return false;
    if (kind == kSlash) {
      if (scan.depth != 1) {
        ++p;
        continue;
      }
      // A word is this name when the name's bytes that follow it are none; the bytes of the name
      // are then passed over with the others.
      const auto left = static_cast<size_t>(stop - p);
      uint32_t matched = 0;
      for (size_t i = 0; i < words.words().size(); ++i) {
        const std::string_view word = words.words()[i];
        if (word.size() > left || (word.size() > 1 && p[1] != static_cast<uint8_t>(word[1])) ||
            std::memcmp(p, word.data(), word.size()) != 0) {
          continue;
        }
        const uint8_t* end = p + word.size();
        if (end == stop || kTextClass[*end] != kNameByte) matched |= uint32_t{1} << i;
      }
      scan.found |= matched;
      NoteFollowers(scan, p, stop, words, matched);
      ++p;
      continue;
    }
    if (p + 1 == stop || p[1] != *p) return false;
    scan.depth += *p == '<' ? 1 : -1;
    p += 2;
    if (scan.depth == 0) break;
  }
  scan.at = p;
  return true;
}

/// The same answer as ScanBodyOneByOne, for words that are packed(). A page's dictionary is read
/// for each page of a long document: the bytes between the few that matter are passed over a
/// block at a time, and a name of the outer level is told from all the words at once. Near the
/// end of the text the reference goes on.
bool ScanBodyWide(BodyScan& scan, const uint8_t* const stop, const ScanWords& words) {
  plain_bytes::Finder finder(stop);
  const uint8_t* p = scan.at;
  for (;;) {
    p = finder.Next(p);
    if (static_cast<size_t>(stop - p) < ScanWords::kReach) {
      scan.at = p;
      return ScanBodyOneByOne(scan, stop, words);
    }
    const uint8_t kind = kTextClass[*p];
    if (kind == plain_bytes::kRefuse) return false;
    if (kind == plain_bytes::kSlash) {
      if (scan.depth == 1) {
        if (const uint32_t matched = words.Match(p); matched != 0) {
          scan.found |= matched;
          NoteFollowers(scan, p, stop, words, matched);
        }
      }
      ++p;
      continue;
    }
    if (p[1] != *p) return false;
    scan.depth += *p == '<' ? 1 : -1;
    p += 2;
    if (scan.depth == 0) break;
  }
  scan.at = p;
  return true;
}

}  // namespace

std::optional<uint32_t> ObjectLoader::ScanDictionaryText(ObjectId id, const ScanWords& words,
                                                         uint32_t* not_named) {
  // Longer dictionaries go to the tokens.
  constexpr int64_t kMaxText = 4096;
  const std::optional<XRefEntry> entry = file_.FindXRefEntry(id);
  if (!entry || entry->IsInObjectStream() || !loading_.empty() || entry->offset < 1 ||
      entry->offset >= input().GetSize() || !words.usable()) {
    return std::nullopt;
  }
  // Most objects lie whole in the input's window; the others are read again, up to a bound.
  const int64_t rest = input().GetSize() - entry->offset;
  std::string_view window;
  if (!input().Peek(entry->offset, window).ok()) return std::nullopt;
  std::optional<uint32_t> found =
      ScanText(id, window.substr(0, kMaxText), rest, words, not_named, wide_scan_);
  if (found || window.size() >= static_cast<size_t>(std::min(kMaxText, rest))) return found;
  ByteString bytes;
  if (!input().ReadAt(entry->offset, std::min(kMaxText, rest), bytes).ok()) return std::nullopt;
  return ScanText(id, bytes, rest, words, not_named, wide_scan_);
}

std::optional<uint32_t> ObjectLoader::ScanText(ObjectId id, std::string_view text, int64_t rest,
                                               const ScanWords& words, uint32_t* not_named,
                                               bool wide) {
  // "N G obj" and a line break, as SkimDictionary wants them.
  size_t at = 0;
  int64_t number = 0, generation = 0;
  if (!SkipDigits(text, at, number) || number != id.number || !SkipWhiteSpace(text, at) ||
      !SkipDigits(text, at, generation) || generation != id.generation ||
      !SkipWhiteSpace(text, at) || !WordAt(text, at, "obj") || at + 3 >= text.size() ||
      !PdfHelpers::IsLineBreak(text[at + 3])) {
    return std::nullopt;
  }
  at += 3;
  SkipWhiteSpace(text, at);
  if (!WordAt(text, at, "<<")) return std::nullopt;
  const auto* const base = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* const stop = base + text.size();
  BodyScan scan{.at = base + at};
  if (!(wide && words.packed() ? ScanBodyWide(scan, stop, words)
                               : ScanBodyOneByOne(scan, stop, words))) {
    return std::nullopt;
  }
  at = static_cast<size_t>(scan.at - base);
  SkipWhiteSpace(text, at);
  const size_t end = at + kEndObjKeyword.size();
  if (!WordAt(text, at, kEndObjKeyword) ||
      (end < text.size() && PdfHelpers::IsRegular(text[end])) ||
      (end == text.size() && end != static_cast<size_t>(rest))) {
    return std::nullopt;
  }
  if (not_named) *not_named = scan.other;
  return scan.found;
}

}  // namespace vellumark
