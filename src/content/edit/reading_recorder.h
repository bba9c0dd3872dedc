#pragma once

// Notes what a read of a shared stream gave its sink, and gives it again to the pages after.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "content/edit/part_reading.h"
#include "content/edit/reading_keys.h"
#include "content/edit/shared_content.h"
#include "content/model/content_parser.h"

namespace vellumark {

/// Hands a lean sink what it is given, and notes it as a reading of the stream (SharedContent)
/// when `reading` is given: whole while it stays within `room` bytes, then only what a page needs
/// past it (Reading::KeepSummary), so that a stream of much text costs no more memory to note.
class ReadingRecorder final : public ContentSink {
 public:
  using Reading = SharedContent::Reading;
  ReadingRecorder(ContentSink& sink, Reading* reading, size_t room)
      : sink_(sink), reading_(reading), room_(room) {}

  Status Open(ContentGroup& group) override {
    Note(group.IsKindOf(ContentKind::kTextObject) ? Reading::Step::kOpenTextObject
                                                  : Reading::Step::kOpenGroup);
    return sink_.Open(group);
  }
  Status Close(ContentGroup& group) override {
    // What closes may have opened in an earlier stream, whose reading the replay does not hold.
    if (reading_ && reading_->whole)
      reading_->events.push_back(
          {Reading::Step::kClose, group.IsKindOf(ContentKind::kTextObject) ? 1u : 0u});
    return sink_.Close(group);
  }
  Status Leaf(ContentItem& item) override {
    if (TextOperatorItem* run = ShowingRun(item)) {
      const ShortString& text = run->GetString()->GetText();
      text_size_ += text.size();
      if (reading_ && reading_->whole && TakenGrowing(text.size()) > room_) reading_->KeepSummary();
      if (reading_ && reading_->whole) {
        // Runs in a row are one to a lean sink, which reads their text and the group it lies
        // in: so a reading of millions of strings holds one event, not one a string.
        std::vector<Reading::Event>& events = reading_->events;
        if (!events.empty() && events.back().step == Reading::Step::kRun &&
            text.size() <= UINT32_MAX - events.back().size) {
          events.back().size += static_cast<uint32_t>(text.size());
        } else {
          events.push_back({Reading::Step::kRun, static_cast<uint32_t>(text.size())});
        }
        reading_->text.Append(text);
      }
    }
    return sink_.Leaf(item);
  }
  Status Quote(TextOperatorItem& next_line, TextOperatorItem& shown) override {
    VM_TRY(Leaf(next_line));
    return Leaf(shown);
  }
  void Restart() override {
    text_size_ = 0;
    selections_.Clear();
    if (reading_) *reading_ = {};
    sink_.Restart();
  }
  bool lean() const override { return sink_.lean(); }
  void NoteSelection(std::string_view name, bool graphics_state) override {
    selections_.Note(name, graphics_state);
    sink_.NoteSelection(name, graphics_state);
  }

  size_t text_size() const { return text_size_; }
  /// The names that the stream's text may select its fonts by.
  FontSelections& selections() { return selections_; }

 private:
  void Note(Reading::Step step) {
    if (reading_ && reading_->whole) reading_->events.push_back({step, 0});
  }
  /// The memory that the reading takes once `more` bytes of text are added, at its height: where
  /// the text's string grows, its new buffer, with half as much again as headroom, stands beside
  /// the old one until the copy is made.
  size_t TakenGrowing(size_t more) const {
    const size_t size = reading_->text.size() + more;
    const size_t capacity = reading_->text.capacity();
    const size_t text = size <= capacity ? capacity : capacity + size + size / 2;
    return text + (reading_->events.capacity() + 1) * sizeof(Reading::Event) * 2;
  }

  ContentSink& sink_;
  Reading* reading_;
  const size_t room_;
  size_t text_size_ = 0;
  FontSelections selections_;
};

/// Gives a lean sink a reading kept before, as the parse gave it.
Status Replay(const SharedContent::Reading& reading, ContentSink& sink, size_t& text_size);

}  // namespace vellumark
