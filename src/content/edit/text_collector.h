#pragma once

// The sink that gathers, or measures, the text of a page.

#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

#include "content/edit/kept_charge.h"
#include "content/edit/part_reading.h"
#include "content/edit/shared_content.h"
#include "content/model/content_parser.h"

namespace vellumark {

/// The text of the strings, with the rules of TextBlock::ExtractText: a text object directly
/// inside another shows none of its text. The text is the caller's answer, which it measured and
/// reserved before (a TextLength for `Out` measures it), so only the read's own bound holds it
/// here, not the document's memory.
template <typename Out>
class TextCollector final : public ContentSink, public TextGatherer {
 public:
  /// Measuring a TextLength, or making the answer `out`.
  static constexpr bool kMeasuring = std::is_same_v<Out, TextLength>;

  TextCollector(Out& out, KeptCharge& charge) : out_(out), start_(out.size()), charge_(charge) {}

  Status Open(ContentGroup& group) override {
    const bool text_object = group.IsKindOf(ContentKind::kTextObject);
    const Level& parent = levels_.back();
    levels_.push_back({text_object, parent.skipped || (text_object && parent.text_object)});
    return Status::Ok();
  }
  Status Close(ContentGroup&) override {
    levels_.pop_back();
    return Status::Ok();
  }
  Status Leaf(ContentItem& item) override {
    TextOperatorItem* run = levels_.back().skipped ? nullptr : ShowingRun(item);
    if (!run) return Status::Ok();
    // Charged before it is kept, so that the text never grows past the room reserved for it.
    const auto& text = run->GetString()->GetText();
    VM_TRY(charge_.Charge(out_.size() - start_ + text.size()));
    out_.Append(text);
    return Status::Ok();
  }
  void Restart() override {
    out_.Resize(start_);
    levels_.resize(1);
    notes_.clear();
  }
  bool lean() const override { return true; }

  size_t at() const override { return out_.size(); }
  Status Take(const SharedContent::Answered& answered, const ContentState& end,
              bool& taken) override {
    taken = false;
    if constexpr (!kMeasuring) {
      // The text lies in this answer, before this page's.
      if (answered.answer != &out_ || answered.at > start_ ||
          answered.length > start_ - answered.at)
        return Status::Ok();
    }
    VM_TRY(charge_.Charge(out_.size() - start_ + answered.length));
    if constexpr (kMeasuring) {
      out_.Resize(out_.size() + answered.length);
    } else {
      // Extend first: where it moves the answer, the earlier text moves with it.
      char* to = reinterpret_cast<char*>(out_.Extend(answered.length).data());
      std::memcpy(to, out_.data() + answered.at, answered.length);
    }
    // The levels follow the groups open, as Open and Close keep them.
    levels_.resize(1);
    for (const ContentState::Group& group : end.open) {
      const Level& parent = levels_.back();
      levels_.push_back(
          {group.text_object, parent.skipped || (group.text_object && parent.text_object)});
    }
    taken = true;
    return Status::Ok();
  }
  void Note(std::string_view key, size_t at) override {
    notes_.push_back({ByteString(key), at, out_.size() - at});
  }
  /// Passes what Note noted to `shared`, for the pages after this one.
  void Commit(SharedContent& shared) const {
    for (const Noted& noted : notes_)
      shared.NoteAnswered(noted.key, {noted.length, kMeasuring ? nullptr : &out_, noted.at});
  }

 private:
  struct Level {
    bool text_object;
    bool skipped;
  };
  struct Noted {
    ByteString key;
    size_t at;
    size_t length;
  };
  Out& out_;
  const size_t start_;
  KeptCharge& charge_;
  std::vector<Level> levels_ = {{false, false}};
  std::vector<Noted> notes_;
};

}  // namespace vellumark
