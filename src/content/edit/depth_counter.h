#pragma once

// The sinks that follow the graphics-state depth of a page's content, as q and Q change it.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "content/model/content_item.h"
#include "content/model/content_parser.h"

namespace vellumark {

/// What DepthCounter::lowest gives for content that shows no item.
inline constexpr int64_t kNoItem = INT64_MAX;

/// Follows the graphics-state depth as CountSaveRestore does over the items: into marked content,
/// not into text objects.
class DepthCounter {
 public:
  void Open(const ContentGroup& group) {
    if (ignored_ == 0) Item();
    if (ignored_ > 0 || group.IsKindOf(ContentKind::kTextObject)) ++ignored_;
    opened_.push_back(ignored_ > 0);
  }
  /// The groups that earlier streams of the page left open, whose opening they counted.
  void Enter(const std::vector<ContentState::Group>& open) {
    for (const ContentState::Group& group : open) {
      if (ignored_ > 0 || group.text_object) ++ignored_;
      opened_.push_back(ignored_ > 0);
    }
  }
  void Close() {
    // A part of a page may close what an earlier part opened.
    if (opened_.empty()) return;
    if (opened_.back()) --ignored_;
    opened_.pop_back();
  }
  void Leaf(const ContentItem& item) {
    if (ignored_ > 0) return;
    const auto* op =
        item.IsKindOf(ContentKind::kOperator) && !item.IsKindOf(ContentKind::kRectangle)
            ? static_cast<const OperatorItem*>(&item)
            : nullptr;
    if (op && op->GetOperator() == "q") {
      ++depth_;
    } else if (op && op->GetOperator() == "Q") {
      --depth_;
      floor_ = std::min(floor_, depth_);
    } else {
      Item();
    }
  }
  void Reset() { *this = DepthCounter(); }
  int64_t lowest() const { return lowest_; }
  int64_t change() const { return depth_; }
  /// The lowest depth that a Q leaves, 0 when none goes below the start.
  int64_t floor() const { return floor_; }

 private:
  void Item() { lowest_ = std::min(lowest_, depth_); }

  int64_t depth_ = 0;
  int64_t lowest_ = kNoItem;
  int64_t floor_ = 0;
  int ignored_ = 0;
  std::vector<bool> opened_;
};

/// Follows the depth through one stream of a page from the state it starts in, as a counter
/// over the whole page follows it there.
class DepthSink final : public ContentSink {
 public:
  explicit DepthSink(const ContentState& state) { counter_.Enter(state.open); }

  Status Open(ContentGroup& group) override {
    counter_.Open(group);
    return Status::Ok();
  }
  Status Close(ContentGroup&) override {
    counter_.Close();
    return Status::Ok();
  }
  Status Leaf(ContentItem& item) override {
    counter_.Leaf(item);
    return Status::Ok();
  }
  // A stream that reads only flat is not counted alone.
  void Restart() override {}

  const DepthCounter& counter() const { return counter_; }

 private:
  DepthCounter counter_;
};

}  // namespace vellumark
