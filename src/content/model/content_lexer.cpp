/*
 * Splits content-stream bytes into tokens, from one buffer in memory or from a source read through
 * a sliding window. Next skips white space and lets Scan measure a token without moving the
 * cursor; the cursor moves only when the token is complete, and otherwise More refills the window
 * and the scan runs again. Token texts are views into the window, so a refill has to rebase the
 * cursor, the hold and the pending tokens together. ReadInlineImage continues from the same
 * cursor, so it has to follow the Next that gave BI.
 */
#include "content/model/content_lexer.h"

#include <algorithm>

#include "content/model/content_source.h"
#include "pdf/objects/characters.h"

namespace vellumark {
namespace {

using PdfHelpers::IsRegular;
using PdfHelpers::IsWhiteSpace;

constexpr size_t kNpos = std::string_view::npos;
// The bytes that the window holds past the position before a token is read: nearly every token
// is shorter, and a longer one makes the window grow until it fits.
constexpr size_t kWindow = 64 * 1024;

// Takes one optional sign, at most one point and at least one digit: -.5 and 4. pass, while +, 1e3
// and 1.2.3 fail and become operators in Scan.
bool IsNumberText(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  bool digits = false;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      digits = true;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits;
}

}  // namespace

// `start` must be at the opening parenthesis, which brings the depth to 1. In (a(b)c) the depth is
// 2 at index 2, 1 at index 4 and 0 at index 6, so 7 is returned.
size_t ContentLexer::FindLiteralEnd(std::string_view data, size_t start) {
  int depth = 0;
  for (size_t i = start; i < data.size(); ++i) {
    const char c = data[i];
    if (c == '\\') {
      ++i;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return i + 1;
    }
  }
  return kNpos;
}

// Arrays and dictionaries nest, and hold strings whose brackets do not count.
size_t ContentLexer::FindContainerEnd(size_t start, char open) const {
  // Only brackets of the kind that `open` names change the depth.
  int depth = 0;
  for (size_t i = start; i < data_.size();) {
    const char c = data_[i];
    if (c == '(') {
      i = FindLiteralEnd(data_, i);
      if (i == kNpos) return kNpos;
    } else if (c == '%') {
      while (i < data_.size() && !PdfHelpers::IsLineBreak(data_[i])) ++i;
    } else if (open == '<' && c == '<' && i + 1 < data_.size() && data_[i + 1] == '<') {
      ++depth;
      i += 2;
    } else if (open == '<' && c == '>' && i + 1 < data_.size() && data_[i + 1] == '>') {
      i += 2;
      if (--depth == 0) return i;
    } else if (c == '<' && (i + 1 >= data_.size() || data_[i + 1] != '<')) {
      // A hex string inside.
      const size_t end = data_.find('>', i + 1);
      // Without this return, npos + 1 would wrap to 0 and the loop would start over without end.
      if (end == kNpos) return kNpos;
      // In <</A <41>>> the first > belongs to the hex string, which leaves two to close the
      // dictionary.
      i = end + 1;
    } else if (open == '[' && c == '[') {
      ++depth;
      ++i;
    } else if (open == '[' && c == ']') {
      ++i;
      if (--depth == 0) return i;
    } else {
      ++i;
    }
  }
  return kNpos;
}

void ContentLexer::SkipWhiteSpace() {
  while (position_ < data_.size() && IsWhiteSpace(data_[position_])) ++position_;
}

bool ContentLexer::Scan(ContentToken& token, size_t& end) {
  using Kind = ContentToken::Kind;
  if (position_ >= data_.size()) return false;

  const size_t start = position_;
  const char c = data_[start];
  // A token has at least one byte, so the cursor advances with each token.
  end = start + 1;
  Kind kind = Kind::kOperator;
  switch (c) {
    case '/':
      while (end < data_.size() && IsRegular(data_[end])) ++end;
      kind = Kind::kName;
      break;
    case '(':
      end = FindLiteralEnd(data_, start);
      kind = Kind::kLiteralString;
      break;
    case '<':
      if (end < data_.size() && data_[end] == '<') {
        end = FindContainerEnd(start, '<');
        kind = Kind::kDictionary;
      } else {
        end = data_.find('>', start + 1);
        // npos must stay as it is, or it would wrap to 0 and miss the check after the switch.
        if (end != kNpos) ++end;
        kind = Kind::kHexString;
      }
      break;
    case '[':
      end = FindContainerEnd(start, '[');
      kind = Kind::kArray;
      break;
    case '%':
      while (end < data_.size() && !PdfHelpers::IsLineBreak(data_[end])) ++end;
      kind = Kind::kComment;
      break;
    case ')':
    case '>':
    case ']':
    case '{':
    case '}':
      // A stray delimiter is kept as an operator of its own.
      break;
    default: {
      while (end < data_.size() && IsRegular(data_[end])) ++end;
      const std::string_view text = data_.substr(start, end - start);
      if (IsNumberText(text)) {
        kind = Kind::kNumber;
      } else if (text == "true" || text == "false" || text == "null") {
        kind = Kind::kKeyword;
      }
    }
  }
  if (end == kNpos) {
    end = data_.size();
    kind = Kind::kUnterminated;
  }
  token.kind = kind;
  token.text = data_.substr(start, end - start);
  return true;
}

ContentLexer::ContentLexer(ContentSource& source, std::vector<ContentToken>* pending)
    : data_(source.window()), source_(&source), pending_(pending), lookahead_(kWindow) {}

// Keeps the window from the lowest offset still needed. With the position at 900 and the first
// pending token at 800, 800 bytes go, the position becomes 100 and that token starts at 0. This
// relies on the pending tokens being in stream order.
bool ContentLexer::More() {
  size_t keep = position_;
  if (pending_ && !pending_->empty())
    keep = std::min(keep, static_cast<size_t>(pending_->front().text.data() - data_.data()));
  if (hold_ != kNpos) keep = std::min(keep, hold_);
  // Taken before the window can move; the old address serves only to work out offsets.
  const char* old = data_.data();
  source_->Discard(keep);
  position_ -= keep;
  if (hold_ != kNpos) hold_ -= keep;
  status_ = source_->Fill(position_ + lookahead_);
  data_ = source_->window();
  if (pending_) {
    for (ContentToken& token : *pending_) {
      const auto offset = static_cast<size_t>(token.text.data() - old) - keep;
      token.text = data_.substr(offset, token.text.size());
    }
  }
  // Reported last, so that the views are rebased even when the fill fails.
  return status_.ok();
}

bool ContentLexer::ReadToEnd() {
  while (!source_->AtEnd()) {
    lookahead_ = std::max(lookahead_, data_.size() - position_) * 2;
    if (!More()) return false;
  }
  return true;
}

bool ContentLexer::Next(ContentToken& token) {
  if (!source_) {
    SkipWhiteSpace();
    size_t end = 0;
    if (!Scan(token, end)) return false;
    position_ = end;
    return true;
  }
  for (;;) {
    // Repeated after a fill, as white space may run on into the new bytes.
    SkipWhiteSpace();
    if (source_->AtEnd() || data_.size() - position_ >= lookahead_) {
      size_t end = 0;
      if (!Scan(token, end)) return false;
      // A token that reaches the end of the window may go on past it.
      const bool open = end >= data_.size() || token.kind == ContentToken::Kind::kUnterminated;
      // If the window ends in 12, the number may turn out to be 123.
      if (!open || source_->AtEnd()) {
        position_ = end;
        lookahead_ = kWindow;
        return true;
      }
      // A retry scans from the token's first byte, so doubling keeps the repeated work in
      // proportion to its length.
      lookahead_ = (data_.size() - position_) * 2;
    }
    if (!More()) return false;
  }
}

std::string_view ContentLexer::ReadInlineImage(std::string_view bi) {
  // Kept as an offset, because `bi` itself may dangle once More moves the window.
  hold_ = static_cast<size_t>(bi.data() - data_.data());
  const auto done = [this](size_t end) {
    const size_t start = hold_;
    hold_ = kNpos;
    position_ = end;
    return data_.substr(start, end - start);
  };
  // The dictionary runs to the operator ID; one white-space byte then precedes the data.
  ContentToken token;
  while (Next(token)) {
    if (token.kind == ContentToken::Kind::kOperator && token.text == "ID") break;
    if (token.kind == ContentToken::Kind::kUnterminated) return done(data_.size());
  }
  if (!status_.ok()) return done(data_.size());
  // Where the search goes on, from the start of the image, which stays in the window.
  size_t next = position_ + 1 - hold_;
  for (;;) {
    size_t i = hold_ + next;
    // The data ends at an EI that white space precedes and that no regular byte follows.
    while (i + 1 < data_.size()) {
      const size_t found = data_.find("EI", i);
      if (found == kNpos) {
        i = data_.size() - 1;
        break;
      }
      // The byte after it is not read yet.
      if (found + 2 >= data_.size() && source_ && !source_->AtEnd()) {
        i = found;
        break;
      }
      const bool before = found > 0 && IsWhiteSpace(data_[found - 1]);
      const bool after = found + 2 == data_.size() || !IsRegular(data_[found + 2]);
      if (before && after) return done(found + 2);
      i = found + 1;
    }
    if (!source_ || source_->AtEnd()) return done(data_.size());
    // More shifts hold_, so the resume point is stored relative to it.
    next = i - hold_;
    lookahead_ = std::max(lookahead_, data_.size() - position_) * 2;
    if (!More()) return done(data_.size());
  }
}

}  // namespace vellumark
