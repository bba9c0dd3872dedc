#pragma once

// The sink that finds the occurrences of a pattern in a page's text, and the edits of those taken
// from kept readings.

#include <cstddef>
#include <deque>
#include <string_view>
#include <vector>

#include "content/edit/kept_charge.h"
#include "content/edit/part_reading.h"
#include "content/edit/shared_content.h"
#include "content/model/content_parser.h"

namespace vellumark {

/// Finds the occurrences of a pattern in the text of every run, as TextBlock::ReplaceText does
/// over the items: left to right, none overlapping, each with where its text object begins.
class OccurrenceFinder final : public ContentSink, public ReadingTaker {
 public:
  struct Occurrence {
    size_t position;
    size_t object_start;
  };

  OccurrenceFinder(std::string_view pattern, KeptCharge& charge)
      : pattern_(pattern), charge_(charge) {}

  Status Open(ContentGroup& group) override {
    object_starts_.push_back(group.IsKindOf(ContentKind::kTextObject) ? length_
                                                                      : object_starts_.back());
    return Status::Ok();
  }
  Status Close(ContentGroup&) override {
    object_starts_.pop_back();
    return Status::Ok();
  }
  Status Leaf(ContentItem& item) override {
    TextOperatorItem* run = ShowingRun(item);
    if (!run) return Status::Ok();
    const ShortString& text = run->GetString()->GetText();
    runs_.push_back({length_, object_starts_.back()});
    length_ += text.size();
    tail_.Append(text);
    // The text before the search position is searched; a match may still begin in the last
    // bytes, short of the pattern's length.
    for (;;) {
      const size_t found =
          tail_.view().find(pattern_, std::max(search_, tail_start_) - tail_start_);
      if (found == std::string_view::npos) break;
      VM_TRY(Note(tail_start_ + found));
    }
    const size_t keep_from = std::max(search_, length_ - std::min(length_, pattern_.size() - 1));
    if (keep_from > tail_start_) {
      tail_.EraseRange(0, keep_from - tail_start_).Ignore();
      tail_start_ = keep_from;
    }
    while (runs_.size() > 1 && runs_[1].start <= search_) runs_.pop_front();
    return Status::Ok();
  }
  void Restart() override {
    runs_.clear();
    occurrences_.clear();
    object_starts_ = {0};
    tail_.Clear();
    tail_start_ = search_ = length_ = 0;
  }
  bool lean() const override { return true; }

  /// Takes the occurrences that lie whole in a kept reading from what the call learnt of it, at
  /// no cost an occurrence, and finds those that cross into it or out of it in the text around
  /// it. Only a replacement that no host hears of takes readings: an occurrence that begins in
  /// one gives no place of its own, and the text object of one that ends in the next stream is
  /// taken for the one that the reading leaves open.
  Status Take(const SharedContent::Reading& reading, SharedContent& shared, PartStart& start,
              bool& taken) override;

  std::vector<Occurrence> TakeOccurrences() { return std::move(occurrences_); }

  /// The memory of `capacity` occurrences, and of the edits that `found` of them will keep once
  /// they are asked about: a page of millions of occurrences meets the memory bound as it is read,
  /// not after.
  static size_t MemoryFor(size_t capacity, size_t found) {
    return capacity * sizeof(Occurrence) + found * sizeof(TextEdit);
  }

 private:
  struct RunStart {
    size_t start;
    size_t object_start;
  };

  Status Note(size_t position) {
    while (runs_.size() > 1 && runs_[1].start <= position) runs_.pop_front();
    occurrences_.push_back({position, runs_.front().object_start});
    VM_TRY(charge_.Charge(occurrences_.size() * sizeof(Occurrence)));
    VM_TRY(charge_.Hold(MemoryFor(occurrences_.capacity(), occurrences_.size())));
    search_ = position + pattern_.size();
    return Status::Ok();
  }

  std::string_view pattern_;
  KeptCharge& charge_;
  std::deque<RunStart> runs_;
  std::vector<Occurrence> occurrences_;
  std::vector<size_t> object_starts_ = {0};
  ByteString tail_;
  size_t tail_start_ = 0;
  size_t search_ = 0;
  size_t length_ = 0;
};

/// Adds to `edits`, which are in order, those of the occurrences that the parts of `starts` from
/// `first` to `last` took from kept readings, and puts them all in order. What they hold is held
/// beside the `beside` bytes that the caller holds.
Status AddTakenEdits(const UniformReplacement& uniform, const std::vector<PartStart>& starts,
                     size_t first, size_t last, size_t beside, KeptCharge& charge,
                     std::vector<TextEdit>& edits);

}  // namespace vellumark
