#pragma once

// The sink that cuts a shared stream into stretches around the runs that edits reach.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "content/edit/content_writer.h"
#include "content/edit/kept_charge.h"
#include "content/edit/part_reading.h"
#include "content/edit/shared_content.h"
#include "content/model/content_parser.h"
#include "core/containers.h"

namespace vellumark {

/// Whether the edit reaches the text of a run from `start` of `size` bytes, or begins at an
/// empty one.
bool TouchesRun(const TextEdit& edit, size_t start, size_t size);

/// Zlib data (RFC 1950) of `content`.
Status DeflateStretch(std::string_view content, std::shared_ptr<const ContentRewrite>& out);

/// Writes a stream as it stands into the stretches of a plan, cut before and after each run
/// that an edit reaches, and notes each such run with the state it is shown in: the font in
/// force, which q saves and Q restores as the parse does, and the groups open.
class PlanWriter final : public ContentSink {
 public:
  PlanWriter(KeptCharge& charge, const std::vector<TextEdit>& edits, size_t text_start,
             const ContentState& state, RewritePlan& plan)
      : writer_(stretch_, &charge, nullptr),
        edits_(edits),
        text_start_(text_start),
        text_length_(text_start),
        font_(state.font),
        saved_(state.saved),
        open_(state.open),
        plan_(plan) {}

  Status Open(ContentGroup& group) override {
    if (group.IsKindOf(ContentKind::kTextObject)) {
      open_.push_back({true, {}});
    } else {
      const auto* marked = group.IsKindOf(ContentKind::kMarkedContent)
                               ? static_cast<const MarkedContent*>(&group)
                               : nullptr;
      open_.push_back({false, marked ? marked->GetOperator() : ShortString("BDC")});
    }
    return writer_.Open(group);
  }
  Status Close(ContentGroup& group) override {
    if (!open_.empty()) open_.pop_back();
    return writer_.Close(group);
  }
  Status Leaf(ContentItem& item) override {
    if (item.IsKindOf(ContentKind::kFontSelect)) {
      const auto& font = static_cast<const FontSelectItem&>(item);
      font_ = ContentState::Font{ByteString(font.GetName().view()), font.GetSize()};
    } else if (item.IsKindOf(ContentKind::kOperator) && !item.IsKindOf(ContentKind::kRectangle)) {
      const std::string_view op = static_cast<const OperatorItem&>(item).GetOperator();
      if (op == "q") {
        saved_.Push(font_);
      } else if (op == "Q" && !saved_.empty()) {
        font_ = saved_.Pop();
      }
    }
    TextOperatorItem* run = ShowingRun(item);
    if (!run) return writer_.Leaf(item);
    const size_t size = run->GetString()->GetText().size();
    const size_t start = text_length_;
    text_length_ += size;
    if (!Reached(start, size)) return writer_.Leaf(item);
    VM_TRY(EndStretch(true));
    return NoteRun(start, size, [&](ByteString& bytes) { return item.WriteContent(bytes); });
  }
  Status Quote(TextOperatorItem& next_line, TextOperatorItem& shown) override {
    const size_t size = shown.GetString() ? shown.GetString()->GetText().size() : 0;
    const size_t start = text_length_;
    text_length_ += size;
    if (!Reached(start, size)) return writer_.Quote(next_line, shown);
    // ' is T* and then the string, " sets the word and character spacing before that (ISO
    // 32000-1, 9.4.3). The run keeps its own operator and operands, so that it moves to the next
    // line by the leading in force, and sets the spacing, wherever it is written.
    VM_TRY(EndStretch(true));
    return NoteRun(start, size,
                   [&](ByteString& bytes) { return next_line.WriteQuoted(shown, bytes); });
  }
  // A stream read again flat gave items that the stretches written so far no longer match.
  void Restart() override { restarted_ = true; }

  /// Whether the stream could be cut at each run.
  bool cut() const { return !restarted_ && !plan_.runs.empty(); }
  /// Ends the last stretch, and notes which runs are alike.
  Status Finish() {
    VM_TRY(EndStretch(false));
    HashMap<ByteString, size_t> first;
    for (size_t j = 0; j < plan_.runs.size(); ++j) {
      RewritePlan::Run& run = plan_.runs[j];
      ByteString key = run.state.Key();
      key.AppendChar('|');
      key.Append(run.bytes);
      run.same = first.emplace(std::move(key), j).first->second;
    }
    return Status::Ok();
  }

 private:
  bool Reached(size_t start, size_t size) const {
    return std::any_of(edits_.begin(), edits_.end(),
                       [&](const TextEdit& edit) { return TouchesRun(edit, start, size); });
  }
  /// Notes a run that an edit reaches, as `write` gives it, in the state it is shown in.
  template <typename Write>
  Status NoteRun(size_t start, size_t size, const Write& write) {
    RewritePlan::Run& noted = plan_.runs.emplace_back();
    VM_TRY(write(noted.bytes));
    noted.state.font = font_;
    noted.state.saved = saved_;
    noted.state.open = open_;
    noted.offset = start - text_start_;
    noted.size = size;
    return Status::Ok();
  }
  /// Ends the stretch before a run, or the last one. One between two runs that deflates to less
  /// than a stream object takes in the file, and that is short to read again, is copied.
  Status EndStretch(bool before_run) {
    std::shared_ptr<const ContentRewrite> stretch;
    VM_TRY(DeflateStretch(stretch_.view(), stretch));
    const bool copied = before_run && !plan_.runs.empty() &&
                        stretch->deflated.view().size() <= kCopiedDeflated &&
                        stretch_.size() <= kCopiedSize;
    plan_.copies.push_back(copied ? std::optional<ByteString>(std::move(stretch_)) : std::nullopt);
    stretch_.Clear();
    plan_.stretches.push_back(std::move(stretch));
    return Status::Ok();
  }

  /// About what "N 0 obj << /Length L /Filter /FlateDecode >> stream endstream endobj", its
  /// cross-reference entry and a reference to it take.
  static constexpr size_t kCopiedDeflated = 96;
  /// What a page reads again of a copied stretch.
  static constexpr size_t kCopiedSize = 4096;

  ByteString stretch_;
  ContentWriter writer_;
  const std::vector<TextEdit>& edits_;
  const size_t text_start_;
  size_t text_length_;
  std::optional<ContentState::Font> font_;
  ContentState::SavedFonts saved_;
  std::vector<ContentState::Group> open_;
  RewritePlan& plan_;
  bool restarted_ = false;
};

}  // namespace vellumark
