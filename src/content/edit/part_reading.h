#pragma once

// What a read of a page's parts hands its sinks beside the items: where each part begins, and
// what the call kept of the streams that pages share.

#include <cstddef>
#include <string_view>

#include "content/edit/shared_content.h"
#include "content/model/content_item.h"
#include "content/model/content_parser.h"

namespace vellumark {

/// Where the text of one part of a page begins, and the state that the part begins in, with the
/// key under which the call keeps what the part gave.
struct PartStart {
  size_t text_start = 0;
  ContentState state;
  ByteString key;
  /// The kept reading that a replacement took the part's occurrences from (ReadingTaker), and
  /// how many of them lie whole in it.
  const SharedContent::Reading* taken = nullptr;
  size_t matches = 0;
};

/// A replacement that no host hears of: every occurrence of `pattern` becomes `substitute`.
struct UniformReplacement {
  std::string_view pattern;
  std::string_view substitute;
};

/// A sink that takes what it needs of a part's kept reading in place of its replay, and notes
/// that in `start`; `taken` false when the reading is to be replayed to it.
class ReadingTaker {
 public:
  virtual Status Take(const SharedContent::Reading& reading, SharedContent& shared,
                      PartStart& start, bool& taken) = 0;

 protected:
  ~ReadingTaker() = default;
};

/// A text-showing operator whose string the model holds.
inline TextOperatorItem* ShowingRun(ContentItem& item) {
  if (!item.IsKindOf(ContentKind::kTextOperator)) return nullptr;
  auto& op = static_cast<TextOperatorItem&>(item);
  return op.IsShowing() && op.GetString() ? &op : nullptr;
}

/// A sink that gathers the text of a page into a text call's answer, or measures it. A stream
/// that pages share gives the same text under the same key (SharedContent), so the pages after
/// the first that read it take its text from the answer: its length while the call measures,
/// a copy of it from where the first page's text lies while it makes the answer.
class TextGatherer {
 public:
  /// The length of the answer so far.
  virtual size_t at() const = 0;
  /// Adds the text that `answered` says lies in the answer, where it can (`taken`), and goes on
  /// with the groups that `end` leaves open, as a read of the stream would.
  virtual Status Take(const SharedContent::Answered& answered, const ContentState& end,
                      bool& taken) = 0;
  /// Notes that the text of the stream read under `key` lies from `at` to at(): the page passes
  /// it to the call's SharedContent when it has been read whole (Commit).
  virtual void Note(std::string_view key, size_t at) = 0;

 protected:
  ~TextGatherer() = default;
};

}  // namespace vellumark
