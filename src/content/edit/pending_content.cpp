// The content of a page read a window at a time: text extraction, replacement and writing, each
// from the decoder through ContentParser::Stream, holding only the items still open.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <type_traits>

#include "content/edit/edit_document.h"
#include "content/edit/edit_font.h"
#include "content/edit/shared_content.h"
#include "content/edit/text_edits.h"
#include "content/model/content_parser.h"
#include "content/model/content_source.h"
#include "core/zlib_codec.h"
#include "pdf/errors.h"
#include "pdf/filters.h"

namespace vellumark {
namespace {

/// What a page may keep or write of one content stream: twice the stream's read bound, as
/// written items take a line end each. Past it the operation fails, as the decoding would.
Status KeptTooMuch(const PendingContent& item, size_t bound) {
  return item.Fail(error::kDecompression,
                   Concat("Decompression error: the data grows beyond the ", bound,
                          " bytes that the size of the document allows a page's content to give."));
}

}  // namespace

/// Bounds what a reader keeps or writes of one read, as it grows, by twice the read bound of the
/// stream: the read's own bound, so that a long page that one read went through costs the rest of
/// the document nothing. What the reader holds in memory meanwhile (the occurrences and edits of a
/// replacement) is charged to the memory of the document as well, and given back when the charge
/// ends: a small file of many bombs cannot have a read hold more than the file's memory bound
/// allows. The text that a reader gathers is its caller's answer, which the caller bounds.
class KeptCharge {
 public:
  KeptCharge(const PendingContent& item, size_t bound, PdfDictionary* page)
      : item_(item), bound_(bound), budget_(page ? &page->file().inflate_budget() : nullptr) {
    if (budget_) hold_.emplace(*budget_);
  }
  Status Charge(size_t size) const {
    return size > bound_ ? KeptTooMuch(item_, bound_) : Status::Ok();
  }
  /// Holds `bytes` of the document's memory in all, in place of what it held. Once one reader of
  /// the operation met the bound, no reader gathers more.
  Status Hold(size_t bytes) {
    if (!hold_) return Status::Ok();
    const bool more = bytes > hold_->held();
    if (!(more && budget_->gathering_ended()) && hold_->HoldExactly(bytes, nullptr).ok())
      return Status::Ok();
    budget_->EndGathering();
    return item_.Fail(
        error::kDecompression,
        Concat("Decompression error: the data grows beyond the ", budget_->memory_bound(),
               " bytes that the size of the document allows."));
  }

 private:
  const PendingContent& item_;
  const size_t bound_;
  PdfHelpers::InflateBudget* budget_;
  std::optional<PdfHelpers::DecodedHold> hold_;
};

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

namespace {

constexpr int64_t kNoItem = INT64_MAX;

/// A text-showing operator whose string the model holds.
TextOperatorItem* ShowingRun(ContentItem& item) {
  if (!item.IsKindOf(ContentKind::kTextOperator)) return nullptr;
  auto& op = static_cast<TextOperatorItem&>(item);
  return op.IsShowing() && op.GetString() ? &op : nullptr;
}

}  // namespace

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

namespace {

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

/// Writes the items as the groups of a tree write them, and counts the depth on the way. With
/// edits, it makes them in the runs first, as TextBlock::ApplyTextEdits does. With a `deflater`,
/// what it wrote goes to it a megabyte at a time, so that memory holds the written content
/// deflated: a page rewritten from a stream that inflated a thousandfold is held in a few
/// hundred kilobytes, as its file held it.
class ContentWriter final : public ContentSink {
 public:
  ContentWriter(ByteString& out, KeptCharge* charge, const std::vector<TextEdit>* edits,
                DeflateCompressor* deflater = nullptr, ByteString* deflated = nullptr,
                size_t text_start = 0)
      : out_(out),
        start_(out.size()),
        charge_(charge),
        edits_(edits),
        deflater_(deflater),
        deflated_(deflated),
        text_start_(text_start),
        text_length_(text_start) {}

  Status Open(ContentGroup& group) override {
    counter_.Open(group);
    if (group.IsKindOf(ContentKind::kTextObject)) {
      TextObject::WriteOpening(out_);
    } else if (group.IsKindOf(ContentKind::kMarkedContent)) {
      static_cast<MarkedContent&>(group).WriteOpening(out_);
    }
    return Checked();
  }
  Status Close(ContentGroup& group) override {
    counter_.Close();
    if (group.IsKindOf(ContentKind::kTextObject)) {
      TextObject::WriteClosing(out_);
    } else if (group.IsKindOf(ContentKind::kMarkedContent)) {
      MarkedContent::WriteClosing(out_);
    }
    return Checked();
  }
  Status Leaf(ContentItem& item) override {
    counter_.Leaf(item);
    bool removed = false;
    const FontSelectItem* reselect = nullptr;
    VM_TRY(Edit(item, removed, &reselect));
    if (removed) return Checked();
    if (!reselect) {
      VM_TRY(item.WriteContent(out_));
      return Checked();
    }
    // The new font for the run and the old one again after it, as the save selects it for a
    // run of the items.
    const EditFont& font = *static_cast<TextOperatorItem&>(item).GetString()->GetFont();
    FontSelectItem select;
    select.Init(font.resource_name(), reselect->GetSize());
    VM_TRY(select.WriteContent(out_));
    VM_TRY(item.WriteContent(out_));
    select.Init(reselect->GetName(), reselect->GetSize(), reselect->GetOperator());
    VM_TRY(select.WriteContent(out_));
    return Checked();
  }
  Status Quote(TextOperatorItem& next_line, TextOperatorItem& shown) override {
    counter_.Leaf(next_line);
    counter_.Leaf(shown);
    bool removed = false;
    VM_TRY(Edit(shown, removed, nullptr));
    // The two stand side by side no more once the run goes: T* stays alone.
    VM_TRY(removed ? next_line.WriteContent(out_) : next_line.WriteQuoted(shown, out_));
    return Checked();
  }
  void Restart() override {
    out_.Resize(start_);
    counter_.Reset();
    text_length_ = text_start_;
    first_edit_ = 0;
    deflated_size_ = 0;
    fonts_.clear();
    if (deflater_) {
      deflated_->Clear();
      restart_status_ = deflater_->Reset();
    }
  }

  /// Deflates what is left of the written bytes after `suffix`, and ends the deflate stream.
  Status FinishDeflating(std::string_view suffix) {
    VM_TRY(restart_status_);
    out_.Append(suffix);
    VM_TRY(Checked());
    VM_TRY(deflater_->Compress(out_.view().substr(start_), true, *deflated_));
    out_.Resize(start_);
    return Status::Ok();
  }

  const DepthCounter& counter() const { return counter_; }
  /// An edit needs a font that the document lacks and that only the items can make.
  bool needs_tree() const { return needs_tree_; }
  /// The new fonts that the written content selects.
  const std::vector<EditFont*>& fonts() const { return fonts_; }

 private:
  Status Checked() {
    const size_t written = deflated_size_ + out_.size() - start_;
    VM_TRY(charge_ ? charge_->Charge(written) : Status::Ok());
    if (!deflater_ || out_.size() - start_ < kDeflateStep) return Status::Ok();
    VM_TRY(restart_status_);
    VM_TRY(deflater_->Compress(out_.view().substr(start_), false, *deflated_));
    deflated_size_ = written;
    out_.Resize(start_);
    return Status::Ok();
  }

  static constexpr size_t kDeflateStep = size_t{1} << 20;

  /// The new font that shows `text` for a run whose font cannot, selected by a resource name of
  /// its own and written once for every page: a standard font, or a subset that the save embeds,
  /// whose codes for the text `encoded` gives. None when the run's font is not selected by name,
  /// or the new font cannot take the text now: the items then make it. kCannotEncodeText, before
  /// anything is written, when the new font has no glyph for a character of the text.
  static Status NewFontFor(TextStringItem& string, std::string_view text, ByteString& encoded,
                           EditFont*& out) {
    out = nullptr;
    PageContent* page = string.GetPage();
    EditDocument* document = page ? page->GetDocument() : nullptr;
    const FontSelectItem* selection = string.GetFontSelection();
    const EditFont* font = string.GetFont();
    if (!document || !selection || !font || selection->FromGraphicsState() ||
        selection->GetName().empty())
      return Status::Ok();
    // Made by the document, not the page: a page lists it once its content selects it, by the
    // name that every page selects it by, so that pages with the same edits name the same fonts.
    EditFont* replacement = document->NewFontFor(font->GetName(), text);
    if (!replacement) return Status::Ok();
    if (document->EmbedsNewFont(*replacement)) {
      const Status status = document->EncodeInNewSubset(*replacement, text, encoded);
      if (status == error::kCannotEncodeText) return status;
      if (!status.ok()) return Status::Ok();
    } else {
      VM_TRY(document->CheckNewFontShows(*replacement, text));
    }
    document->NewFontResource(*replacement, page->GetFontDictionary());
    out = replacement;
    return Status::Ok();
  }

  Status Edit(ContentItem& item, bool& removed, const FontSelectItem** reselect) {
    TextOperatorItem* run = edits_ ? ShowingRun(item) : nullptr;
    if (!run) return Status::Ok();
    TextStringItem& string = *run->GetString();
    const ByteString text(string.GetText());
    const size_t start = text_length_;
    text_length_ += text.size();
    while (first_edit_ < edits_->size() && (*edits_)[first_edit_].end <= start) ++first_edit_;
    const std::span<const TextEdit> edits(edits_->data() + first_edit_,
                                          edits_->size() - first_edit_);
    bool touched = false;
    const ByteString result = ApplyTextEdits(start, text, edits, touched);
    if (!touched) return Status::Ok();
    if (result.empty() && !text.empty() && !AnyTextEditStarts(start, text.size(), edits)) {
      removed = true;
      return Status::Ok();
    }
    const EditFont* font = string.GetFont();
    ByteString encoded;
    if (font && !font->CanEncode(result)) {
      EditFont* replacement = nullptr;
      if (reselect) VM_TRY(NewFontFor(string, result, encoded, replacement));
      if (!replacement) {
        needs_tree_ = true;
        return error::kCannotEncodeText;
      }
      string.SetFont(replacement);
      *reselect = string.GetFontSelection();
      if (std::find(fonts_.begin(), fonts_.end(), replacement) == fonts_.end())
        fonts_.push_back(replacement);
    }
    string.SetText(result);
    if (!encoded.empty()) string.SetEncodedKeepingText(encoded);
    run->set_changed(true);
    return Status::Ok();
  }

  ByteString& out_;
  const size_t start_;
  KeptCharge* charge_;
  const std::vector<TextEdit>* edits_;
  DeflateCompressor* deflater_;
  ByteString* deflated_;
  // What went to the deflater so far, and how its last reset went.
  size_t deflated_size_ = 0;
  Status restart_status_;
  DepthCounter counter_;
  const size_t text_start_;
  size_t text_length_;
  size_t first_edit_ = 0;
  bool needs_tree_ = false;
  std::vector<EditFont*> fonts_;
};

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

/// The q and the Qs that bracket written items as WrapInSaveRestore brackets a page whose items
/// follow the depth as `lowest` and `change` say; none when they need no brackets.
void SaveRestoreTexts(int64_t lowest, int64_t change, ByteString& opening, ByteString& closing) {
  if (lowest > 0 && change <= 0) return;
  OperatorItem save;
  save.Init("q", {});
  save.WriteContent(opening).Ignore();
  OperatorItem restore;
  restore.Init("Q", {});
  for (int64_t i = 0; i < change; ++i) restore.WriteContent(closing).Ignore();
  restore.WriteContent(closing).Ignore();
}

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
Status Replay(const SharedContent::Reading& reading, ContentSink& sink, size_t& text_size) {
  using Step = SharedContent::Reading::Step;
  TextObject object;
  MarkedContent block;
  TextOperatorItem run;
  run.InitText("Tj", nullptr, nullptr, "");
  std::vector<ContentGroup*> open;
  size_t at = 0;
  for (const auto& event : reading.events) {
    switch (event.step) {
      case Step::kOpenTextObject:
      case Step::kOpenGroup: {
        ContentGroup& group = event.step == Step::kOpenTextObject
                                  ? static_cast<ContentGroup&>(object)
                                  : static_cast<ContentGroup&>(block);
        open.push_back(&group);
        VM_TRY(sink.Open(group));
        break;
      }
      case Step::kClose:
        if (open.empty()) {
          // Opened by an earlier stream of the page.
          VM_TRY(sink.Close(event.size != 0 ? static_cast<ContentGroup&>(object)
                                            : static_cast<ContentGroup&>(block)));
          break;
        }
        VM_TRY(sink.Close(*open.back()));
        open.pop_back();
        break;
      case Step::kRun:
        run.GetString()->SetText(reading.text.view().substr(at, event.size));
        at += event.size;
        VM_TRY(sink.Leaf(run));
        break;
    }
  }
  text_size += at;
  return Status::Ok();
}

Status OccurrenceFinder::Take(const SharedContent::Reading& reading, SharedContent& shared,
                              PartStart& start, bool& taken) {
  taken = false;
  const std::string_view text = reading.text.view();
  const size_t reach = pattern_.size() - 1;
  // An occurrence begun before ends within the pattern's length: a shorter text that it could
  // pass over is replayed.
  if (text.size() < reach) return Status::Ok();
  const size_t begin = length_;
  tail_.Append(text.substr(0, reach));
  const size_t found = tail_.view().find(pattern_, std::max(search_, tail_start_) - tail_start_);
  if (found != std::string_view::npos && tail_start_ + found < begin)
    VM_TRY(Note(tail_start_ + found));
  // Those inside follow from where the search enters the text, as often as the reading is
  // shown.
  const size_t entry = std::max(search_, begin) - begin;
  const SharedContent::Matches& matches = shared.MatchesIn(reading, pattern_, entry);
  const SharedContent::Groups& groups = shared.GroupsOf(reading);
  for (size_t i = 0; i < groups.closes && object_starts_.size() > 1; ++i) object_starts_.pop_back();
  for (const auto& open : groups.opens)
    object_starts_.push_back(open.text_object ? begin + open.offset : object_starts_.back());
  length_ = begin + text.size();
  search_ = std::max(search_, begin + matches.end);
  // What an occurrence that the next stream ends may begin with.
  const size_t keep_from = std::max(search_, length_ - reach);
  tail_.Clear();
  tail_.Append(text.substr(keep_from - begin));
  tail_start_ = keep_from;
  runs_.clear();
  runs_.push_back({begin, object_starts_.back()});
  start.taken = &reading;
  start.matches = matches.count;
  taken = true;
  return Status::Ok();
}

/// Ends what the last stream of a page left unfinished, as the end of a page read whole ends it:
/// the operands or cut token stay as they stand, and the groups still open close.
Status FinishPage(const ContentState& state, ContentSink& sink) {
  if (!state.carry.empty() && !sink.lean()) {
    RawTokenItem raw;
    raw.SetText(state.carry.view());
    VM_TRY(sink.Leaf(raw));
  }
  for (auto open = state.open.rbegin(); open != state.open.rend(); ++open) {
    if (open->text_object) {
      TextObject object;
      VM_TRY(sink.Close(object));
    } else {
      MarkedContent marked;
      marked.Init(open->op, "");
      VM_TRY(sink.Close(marked));
    }
  }
  return Status::Ok();
}

/// Whether the edit reaches the text of a run from `start` of `size` bytes, or begins at an
/// empty one.
bool TouchesRun(const TextEdit& edit, size_t start, size_t size) {
  return size == 0 ? edit.begin == start : edit.begin < start + size && edit.end > start;
}

/// Adds to `edits`, which are in order, those of the occurrences that the parts of `starts` from
/// `first` to `last` took from kept readings, and puts them all in order. What they hold is held
/// beside the `beside` bytes that the caller holds.
Status AddTakenEdits(const UniformReplacement& uniform, const std::vector<PartStart>& starts,
                     size_t first, size_t last, size_t beside, KeptCharge& charge,
                     std::vector<TextEdit>& edits) {
  const size_t given = edits.size();
  size_t total = given;
  for (size_t i = first; i < last; ++i) total += starts[i].taken ? starts[i].matches : 0;
  if (total == given) return Status::Ok();
  const size_t each = sizeof(TextEdit) + uniform.substitute.size();
  VM_TRY(charge.Charge(total * each));
  VM_TRY(charge.Hold(beside + total * each));
  edits.reserve(total);
  const std::string_view pattern = uniform.pattern;
  for (size_t i = first; i < last; ++i) {
    const PartStart& start = starts[i];
    if (!start.taken || start.matches == 0) continue;
    // The search enters the part past an occurrence that crosses into it.
    size_t entry = 0;
    for (size_t j = 0; j < given; ++j)
      if (edits[j].begin < start.text_start && edits[j].end > start.text_start)
        entry = edits[j].end - start.text_start;
    const std::string_view text = start.taken->text.view();
    for (size_t at = text.find(pattern, entry); at != std::string_view::npos;
         at = text.find(pattern, at + pattern.size()))
      edits.push_back({start.text_start + at, start.text_start + at + pattern.size(),
                       ShortString(uniform.substitute)});
  }
  std::inplace_merge(edits.begin(), edits.begin() + static_cast<std::ptrdiff_t>(given), edits.end(),
                     [](const TextEdit& a, const TextEdit& b) { return a.begin < b.begin; });
  return Status::Ok();
}

/// Zlib data (RFC 1950) of `content`.
Status DeflateStretch(std::string_view content, std::shared_ptr<const ContentRewrite>& out) {
  DeflateCompressor deflater(PdfHelpers::kDeflateLevel);
  VM_TRY(deflater.Reset());
  ByteString deflated;
  VM_TRY(deflater.Compress(content, true, deflated));
  auto made = std::make_shared<ContentRewrite>();
  deflater.FrameAsZlib({}, deflated, made->deflated);
  made->size = content.size();
  out = std::move(made);
  return Status::Ok();
}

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
                        stretch->deflated.size() <= kCopiedDeflated &&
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

/// Appends all that `source` gives to `out`.
Status AppendAll(ContentSource& source, ByteString& out) {
  for (;;) {
    VM_TRY(source.Fill(size_t{1} << 20));
    out.Append(source.window());
    source.Discard(source.window().size());
    if (source.AtEnd()) return Status::Ok();
  }
}

}  // namespace

Status PendingContent::Fail(Status status, std::string_view text) const {
  const EditDocument* document = page_ ? page_->GetDocument() : nullptr;
  return document ? document->SetError(status, text) : SetError(status, text);
}

void PendingContent::Init(PageContent* page, PdfDictionary* dictionary) {
  page_ = page;
  dictionary_ = dictionary;
  written_.Clear();
  written_size_ = 0;
  rewritten_ = false;
  counted_ = false;
}

Status PendingContent::OpenSource(ContentSource& source) {
  if (rewritten_) {
    source.OpenDeflated(written_);
    return Status::Ok();
  }
  // The page reads its content again for an edit in the same call, and pays for it once.
  return source.Open(dictionary_, nullptr, page_);
}

size_t PendingContent::ReadBound() {
  ContentSource source;
  return OpenSource(source).ok() ? source.read_bound() : StringBase::kMaxSize;
}

bool PendingContent::ReadsByParts() {
  if (rewritten_) return false;
  if (rewrote_parts_) return true;
  EditDocument* document = page_ ? page_->GetDocument() : nullptr;
  if (!document || !dictionary_ || !page_->IsWritable()) return false;
  std::vector<PdfStream*> streams;
  if (!ListContentStreams(*dictionary_, streams).ok()) return false;
  return std::any_of(streams.begin(), streams.end(),
                     [&](const PdfStream* stream) { return document->StreamUseCount(stream) > 1; });
}

std::vector<PendingContent::Part> PendingContent::CurrentParts() {
  if (rewrote_parts_) return parts_;
  std::vector<PdfStream*> streams;
  std::vector<Part> parts;
  if (dictionary_ && ListContentStreams(*dictionary_, streams).ok())
    for (PdfStream* stream : streams) parts.push_back({stream, nullptr});
  return parts;
}

Status PendingContent::OpenPart(const Part& part, ContentSource& source, size_t before) {
  if (part.rewrite) {
    source.OpenDeflated(part.rewrite->deflated);
    return Status::Ok();
  }
  return source.OpenPart(dictionary_, *part.stream, page_, before);
}

bool PendingContent::PartKey(const Part& part, const ContentState& state, ByteString& key) const {
  key = PlaceKey(part, state);
  const FontSelections* selections =
      page_->GetDocument()->shared_content().FindSelections(key.view());
  if (!selections) {
    key.Clear();
    return false;
  }
  key.Append(FontsKey(*page_, *selections, state));
  return true;
}

bool PendingContent::KeyReadPart(const Part& part, const ContentState& started,
                                 FontSelections& selections, ByteString& key) const {
  SharedContent& shared = page_->GetDocument()->shared_content();
  selections.Finish();
  key = PlaceKey(part, started);
  if (selections.overflowed()) {
    // Keyed by every font of the page, which holds whatever the text selected: its rewrites serve
    // only pages of the same fonts, and no other page takes its reading.
    selections.Clear();
    for (const auto& font : page_->fonts()) selections.Note(font.name, false);
    for (const auto& font : page_->graphics_state_fonts()) selections.Note(font.name, true);
    selections.Finish();
    key.Append(FontsKey(*page_, selections, started));
    return false;
  }
  ByteString fonts = FontsKey(*page_, selections, started);
  shared.KeepSelections(key, std::move(selections), dictionary_->file().inflate_budget());
  const bool kept = shared.FindSelections(key.view()) != nullptr;
  key.Append(fonts);
  return kept;
}

bool PendingContent::ReplayedKey(ByteString& out) {
  out.Clear();
  if (!ReadsByParts()) return false;
  PdfHelpers::InflateBudget& budget = dictionary_->file().inflate_budget();
  SharedContent& shared = page_->GetDocument()->shared_content();
  shared.StartCall(budget);
  ContentState state;
  for (const Part& part : CurrentParts()) {
    ByteString key;
    if (!PartKey(part, state, key)) return false;
    const SharedContent::Reading* reading = shared.FindReading(key);
    if (!reading) return false;
    AppendBits(out, key.size());
    out.Append(key);
    state = reading->end;
  }
  return true;
}

Status PendingContent::StreamParts(ContentSink& sink, TextGatherer* gatherer,
                                   std::vector<PartStart>* starts, bool& done,
                                   ReadingTaker* taker) {
  done = true;
  EditDocument* document = page_->GetDocument();
  PdfHelpers::InflateBudget& budget = dictionary_->file().inflate_budget();
  SharedContent& shared = document->shared_content();
  shared.StartCall(budget);
  const bool lean = sink.lean();
  ContentState state;
  size_t decoded = 0;
  size_t text = 0;
  for (const Part& part : CurrentParts()) {
    // Unknown until the call has read the part from this state, as it now will.
    ByteString key;
    bool keyed = PartKey(part, state, key);
    if (starts) starts->push_back({text, state, key});
    const size_t at = gatherer ? gatherer->at() : 0;
    const SharedContent::Reading* known = lean && keyed ? shared.FindReading(key) : nullptr;
    if (const SharedContent::Reading* reading = known) {
      // A stream that an earlier page of the call read under this key: its text is in the
      // answer, or in the reading, and is read again only when neither holds it. A replacement
      // takes its occurrences from a reading that holds its text.
      bool taken = false;
      if (const SharedContent::Answered* answered = gatherer ? shared.FindAnswered(key) : nullptr)
        VM_TRY(gatherer->Take(*answered, reading->end, taken));
      if (!taken && taker && starts && reading->whole)
        VM_TRY(taker->Take(*reading, shared, starts->back(), taken));
      if (taken) {
        text += reading->text_size;
      } else if (reading->whole) {
        VM_TRY(Replay(*reading, sink, text));
        if (gatherer) gatherer->Note(key, at);
        taken = true;
      }
      if (taken) {
        state = reading->end;
        decoded += reading->decoded;
        continue;
      }
    }
    // A reading kept before is not noted again.
    const bool keep = !known && lean && (part.rewrite || document->StreamUseCount(part.stream) > 1);
    SharedContent::Reading reading;
    ContentSource source;
    VM_TRY(OpenPart(part, source, decoded));
    ReadingRecorder recorder(sink, keep ? &reading : nullptr, shared.Room(budget));
    const ContentState started = state;
    VM_TRY(ContentParser::StreamPart(source, recorder, page_, document, state));
    if (!state.clean) {
      done = false;
      return Status::Ok();
    }
    if (!keyed) {
      keyed = KeyReadPart(part, started, recorder.selections(), key);
      if (starts) starts->back().key = key;
    }
    text += recorder.text_size();
    const size_t size = source.decoded() - (part.rewrite ? 0 : decoded);
    decoded += size;
    if (gatherer && keyed && (known || keep)) gatherer->Note(key, at);
    if (keep && keyed) {
      reading.end = state;
      reading.decoded = size;
      reading.text_size = recorder.text_size();
      shared.KeepReading(std::move(key), std::move(reading), budget);
    }
  }
  if (starts) starts->push_back({text, state, {}});
  return FinishPage(state, sink);
}

Status PendingContent::Read(ContentSink& sink, std::vector<PartStart>* starts,
                            TextGatherer* gatherer, ReadingTaker* taker) {
  EditDocument* document = page_ ? page_->GetDocument() : nullptr;
  if (ReadsByParts()) {
    bool done = true;
    VM_TRY(StreamParts(sink, gatherer, starts, done, taker));
    if (done) return Status::Ok();
    if (starts) starts->clear();
    // Rewritten parts were each read alone before: they read so again.
    if (rewrote_parts_) {
      return Fail(error::kCannotReadPdfStream, "The rewritten page content cannot be read.");
    }
    sink.Restart();
  }
  ContentSource source;
  VM_TRY(OpenSource(source));
  return ContentParser::Stream(source, sink, page_, document);
}

template <typename Out>
Status PendingContent::CollectText(Out& out) {
  const size_t start = out.size();
  KeptCharge charge(*this, 2 * ReadBound(), dictionary_);
  TextCollector<Out> collector(out, charge);
  // The items that the parser makes mark the page, but a read, whole or cut short, changes nothing.
  const bool modified = page_ && page_->IsModified();
  const Status status = Read(collector, nullptr, &collector);
  if (page_) page_->SetModified(modified);
  if (!status.ok()) {
    out.Resize(start);
    return status;
  }
  // Where the page's text lies is known only of a page read whole.
  if (EditDocument* document = page_ ? page_->GetDocument() : nullptr)
    collector.Commit(document->shared_content());
  return status;
}

Status PendingContent::ExtractText(ByteString& out) { return CollectText(out); }
Status PendingContent::MeasureText(TextLength& out) { return CollectText(out); }

Status PendingContent::GetContent(ByteString& out) {
  out.Clear();
  if (rewrote_parts_) {
    // The parts of an array are one stream, and a token ends where a part ends.
    size_t index = 0;
    for (const Part& part : parts_) {
      if (index++ > 0) out.AppendChar('\n');
      ContentSource source;
      VM_TRY(OpenPart(part, source, 0));
      VM_TRY(AppendAll(source, out));
    }
    return Status::Ok();
  }
  ContentSource source;
  VM_TRY(OpenSource(source));
  return AppendAll(source, out);
}

Status PendingContent::Count() {
  if (counted_) return Status::Ok();
  ByteString ignored;
  ContentWriter writer(ignored, nullptr, nullptr);
  // Only the count is wanted: what the writer writes goes at each step.
  struct Counting final : ContentSink {
    ContentWriter& writer;
    ByteString& out;
    explicit Counting(ContentWriter& w, ByteString& o) : writer(w), out(o) {}
    Status Open(ContentGroup& group) override { return Step(writer.Open(group)); }
    Status Close(ContentGroup& group) override { return Step(writer.Close(group)); }
    Status Leaf(ContentItem& item) override { return Step(writer.Leaf(item)); }
    Status Quote(TextOperatorItem& a, TextOperatorItem& b) override {
      return Step(writer.Quote(a, b));
    }
    void Restart() override { writer.Restart(); }
    Status Step(Status status) {
      out.Clear();
      return status;
    }
  } counting(writer, ignored);
  VM_TRY(Read(counting));
  lowest_ = writer.counter().lowest();
  change_ = writer.counter().change();
  counted_ = true;
  return Status::Ok();
}

Status PendingContent::GetDepthChange(int64_t& lowest, int64_t& change) {
  VM_TRY(Count());
  // The written items are bracketed when they need it (WrapWritten).
  if (lowest_ > 0 && change_ <= 0) {
    lowest = lowest_;
    change = change_;
  } else {
    lowest = lowest_ == kNoItem ? kNoItem : lowest_ + 1;
    change = std::min<int64_t>(change_, 0);
  }
  return Status::Ok();
}

Status PendingContent::WriteContent(ByteString& out) {
  ContentSource source;
  if (rewritten_) {
    VM_TRY(OpenSource(source));
    return AppendAll(source, out);
  }
  const size_t start = out.size();
  KeptCharge charge(*this, 2 * ReadBound(), nullptr);
  ContentWriter writer(out, &charge, nullptr);
  const Status status = Read(writer);
  if (!status.ok()) {
    out.Resize(start);
    return status;
  }
  lowest_ = writer.counter().lowest();
  change_ = writer.counter().change();
  counted_ = true;
  ByteString opening;
  ByteString closing;
  SaveRestoreTexts(lowest_, change_, opening, closing);
  out.Insert(start, opening);
  out.Append(closing);
  return Status::Ok();
}

Status PendingContent::ReplaceText(std::string_view pattern, std::string_view substitute,
                                   int& count, bool& tree, std::vector<TextEdit>& edits) {
  count = 0;
  tree = false;
  edits.clear();
  if (pattern.empty()) return Status::Ok();
  EditDocument* document = page_ ? page_->GetDocument() : nullptr;
  // Without a host that hears of each occurrence, a page that replays the readings of one that
  // was replaced in this call is replaced as that one was: its count and its parts are the same.
  const EditEngineListener* listener = document ? document->listener() : nullptr;
  ByteString replayed;
  if (document && !(listener && listener->AsksEachReplacement()) && ReplayedKey(replayed)) {
    AppendBits(replayed, pattern.size());
    replayed.Append(pattern);
    replayed.Append(substitute);
    if (const SharedContent::Replacement* done =
            document->shared_content().FindReplacement(replayed)) {
      count = done->count;
      if (done->parts) TakeParts(*done->parts);
      return Status::Ok();
    }
  } else {
    replayed.Clear();
  }
  VM_TRY(ReplaceAndAsk(pattern, substitute, count, tree, edits));
  if (!replayed.empty() && !tree) {
    SharedContent::Replacement done{count, {}};
    if (count > 0) {
      if (!rewrote_parts_) return Status::Ok();
      done.parts = parts_;
    }
    document->shared_content().KeepReplacement(std::move(replayed), std::move(done));
  }
  return Status::Ok();
}

void PendingContent::TakeParts(const std::vector<Part>& parts) {
  parts_ = parts;
  rewrote_parts_ = true;
  counted_ = false;
  EditDocument* document = page_->GetDocument();
  for (const Part& part : parts_)
    if (part.rewrite)
      for (EditFont* font : part.rewrite->fonts) document->NoteFontSelected(*page_, *font);
}

Status PendingContent::ReplaceAndAsk(std::string_view pattern, std::string_view substitute,
                                     int& count, bool& tree, std::vector<TextEdit>& edits) {
  EditDocument* document = page_ ? page_->GetDocument() : nullptr;
  ContentSource source;
  VM_TRY(OpenSource(source));
  KeptCharge charge(*this, 2 * source.read_bound(), dictionary_);
  // Without a host that hears of each occurrence, those inside a stream that the call read before
  // are taken from it, counted and written as they were: a page costs its own streams.
  const EditEngineListener* listener = document ? document->listener() : nullptr;
  const UniformReplacement uniform{pattern, substitute};
  const UniformReplacement* one = listener && listener->AsksEachReplacement() ? nullptr : &uniform;
  std::vector<OccurrenceFinder::Occurrence> occurrences;
  std::vector<PartStart> starts;
  {
    OccurrenceFinder finder(pattern, charge);
    VM_TRY(Read(finder, &starts, nullptr, one ? &finder : nullptr));
    occurrences = finder.TakeOccurrences();
  }
  size_t taken = 0;
  for (const PartStart& start : starts) taken += start.matches;
  // Each occurrence is asked about once, in order, only when the stream has been read whole. Its
  // edit keeps the substitute beside what the finder was charged for it: a long substitute for
  // each of millions of occurrences meets the bound here, before the writer would.
  size_t kept = occurrences.size() * sizeof(OccurrenceFinder::Occurrence);
  size_t substitutes = 0;
  edits.reserve(occurrences.size());
  for (const auto& occurrence : occurrences) {
    ByteString replacement(substitute);
    if (page_->AskReplacement(static_cast<int>(occurrence.object_start), pattern, replacement)) {
      kept += replacement.size();
      substitutes += replacement.size();
      VM_TRY(charge.Charge(kept));
      VM_TRY(charge.Hold(OccurrenceFinder::MemoryFor(occurrences.capacity(), edits.capacity()) +
                         substitutes));
      edits.push_back(
          {occurrence.position, occurrence.position + pattern.size(), ShortString(replacement)});
      ++count;
    }
  }
  occurrences = {};
  if (edits.empty() && taken == 0) return Status::Ok();
  if (taken > static_cast<size_t>(INT_MAX - count)) {
    return Fail(error::kDecompression,
                "The page shows more occurrences of the pattern than a count can hold.");
  }
  count += static_cast<int>(taken);
  const size_t held = OccurrenceFinder::MemoryFor(0, edits.capacity()) + substitutes;
  VM_TRY(charge.Hold(held));
  if (!starts.empty()) {
    VM_TRY(RewriteParts(edits, starts, charge, tree, one));
    // The items take every edit, those inside the streams taken as well.
    if (tree) return AddTakenEdits(uniform, starts, 0, starts.size(), 0, charge, edits);
    edits.clear();
    return Status::Ok();
  }

  VM_TRY(source.Rewind());
  return RewriteWhole(source, charge, tree, edits);
}

Status PendingContent::RewriteWhole(ContentSource& source, KeptCharge& charge, bool& tree,
                                    std::vector<TextEdit>& edits) {
  EditDocument* document = page_->GetDocument();
  ByteString written;
  ByteString deflated;
  DeflateCompressor deflater(PdfHelpers::kDeflateLevel);
  VM_TRY(deflater.Reset());
  ContentWriter writer(written, &charge, &edits, &deflater, &deflated);
  const Status status = ContentParser::Stream(source, writer, page_, document);
  if (writer.needs_tree()) {
    tree = true;
    return Status::Ok();
  }
  VM_TRY(status);
  const int64_t lowest = writer.counter().lowest();
  const int64_t change = writer.counter().change();
  ByteString opening;
  ByteString closing;
  SaveRestoreTexts(lowest, change, opening, closing);
  VM_TRY(writer.FinishDeflating(closing));
  ByteString framed;
  deflater.FrameAsZlib(opening, deflated, framed);
  lowest_ = lowest;
  change_ = change;
  counted_ = true;
  written_ = std::move(framed);
  written_size_ = opening.size() + static_cast<size_t>(deflater.byte_count());
  rewritten_ = true;
  for (EditFont* font : writer.fonts()) document->NoteFontSelected(*page_, *font);
  edits.clear();
  return Status::Ok();
}

namespace {

/// What a replacement's rewrite of each part is kept under (`keys`), and its plan (`places`, for
/// edits that no uniform replacement makes), whether an edit reaches the part, and what the part
/// leaves unfinished when it ends the page.
struct RewriteKeys {
  std::vector<ByteString> keys;
  std::vector<ByteString> places;
  std::vector<bool> reached;
  std::vector<std::string_view> suffixes;
};

/// Every occurrence takes the one substitute: what a stream is written as follows from its
/// reading and the occurrences that cross its ends, whichever page found those inside it.
void KeyUniformRewrite(const std::vector<TextEdit>& edits, const PartStart& start, size_t end,
                       const UniformReplacement& uniform, ByteString& key, bool& reached) {
  const size_t begin = start.text_start;
  key.AppendChar('m');
  key.Append(start.key);
  for (const std::string_view text : {uniform.pattern, uniform.substitute}) {
    AppendBits(key, text.size());
    key.Append(text);
  }
  reached = start.matches > 0;
  for (const TextEdit& edit : edits) {
    if (edit.begin >= end || edit.end <= begin) continue;
    reached = true;
    if (edit.begin >= begin && edit.end <= end) continue;
    AppendBits(key, static_cast<int64_t>(edit.begin) - static_cast<int64_t>(begin));
    AppendBits(key, static_cast<int64_t>(edit.end) - static_cast<int64_t>(begin));
  }
}

/// The keys of the first `count` of `parts` parts. The stream stays as it is, shared or not,
/// unless an edit reaches its text. A rewrite serves the pages that make the same edits in it, a
/// plan those that make edits at the same places.
RewriteKeys KeyRewrites(const std::vector<TextEdit>& edits, const std::vector<PartStart>& starts,
                        size_t count, size_t parts, const UniformReplacement* uniform) {
  RewriteKeys out{std::vector<ByteString>(count), std::vector<ByteString>(count),
                  std::vector<bool>(count, false), std::vector<std::string_view>(count)};
  for (size_t i = 0; i < count; ++i) {
    const size_t begin = starts[i].text_start;
    const size_t end = starts[i + 1].text_start;
    // The last stream ends the page: what it left unfinished stays in it, and its rewrite is
    // not that of a page where the stream after it takes that.
    if (i + 1 == parts) out.suffixes[i] = starts[i + 1].state.carry.view();
    ByteString& key = out.keys[i];
    if (uniform) {
      bool reached = false;
      KeyUniformRewrite(edits, starts[i], end, *uniform, key, reached);
      out.reached[i] = reached;
    } else {
      key = starts[i].key;
      AppendBits(key, out.suffixes[i].size());
      key.Append(out.suffixes[i]);
      ByteString& place = out.places[i];
      place = starts[i].key;
      place.AppendChar('p');
      for (const TextEdit& edit : edits) {
        if (edit.begin >= end || edit.end <= begin) continue;
        out.reached[i] = true;
        for (ByteString* both : {&key, &place}) {
          AppendBits(*both, static_cast<int64_t>(edit.begin) - static_cast<int64_t>(begin));
          AppendBits(*both, static_cast<int64_t>(edit.end) - static_cast<int64_t>(begin));
        }
        AppendBits(key, edit.substitute.size());
        key.Append(edit.substitute);
      }
      continue;
    }
    AppendBits(key, out.suffixes[i].size());
    key.Append(out.suffixes[i]);
  }
  // A token cut short at the end of a stream is read, and written, with the next one: the two
  // are written again together, or neither is.
  for (bool more = true; more;) {
    more = false;
    for (size_t i = 0; i + 1 < count; ++i) {
      if (starts[i + 1].state.carry.empty() || out.reached[i] == out.reached[i + 1]) continue;
      out.reached[i] = out.reached[i + 1] = true;
      more = true;
    }
  }
  return out;
}

}  // namespace

Status PendingContent::RewriteParts(const std::vector<TextEdit>& edits,
                                    const std::vector<PartStart>& starts, KeptCharge& charge,
                                    bool& tree, const UniformReplacement* uniform) {
  EditDocument* document = page_->GetDocument();
  SharedContent& shared = document->shared_content();
  std::vector<Part> parts = CurrentParts();
  const size_t count = std::min(parts.size(), starts.size() - std::min<size_t>(starts.size(), 1));
  RewriteKeys rewrite_keys = KeyRewrites(edits, starts, count, parts.size(), uniform);
  std::vector<ByteString>& keys = rewrite_keys.keys;
  std::vector<ByteString>& places = rewrite_keys.places;
  const std::vector<bool>& reached = rewrite_keys.reached;
  const std::vector<std::string_view>& suffixes = rewrite_keys.suffixes;
  std::vector<Part> result;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i >= count || !reached[i]) {
      result.push_back(std::move(parts[i]));
      continue;
    }
    const size_t begin = starts[i].text_start;
    std::shared_ptr<const ContentRewrite> rewrite = shared.FindRewrite(keys[i]);
    // Pages that give a shared stream other text at the same places write the stretches between
    // them once, and each its own runs: the second such page cuts the stream, the rest use it.
    // A token cut at a stream's end is read, and its stretch written, with the stream after it,
    // which is written again too: the plan of each holds what its own rewrite would. Only the
    // page's last stream keeps what it leaves unfinished, which a plan does not write.
    const bool shareable = !uniform && !rewrite && suffixes[i].empty() &&
                           (parts[i].rewrite || document->StreamUseCount(parts[i].stream) > 1);
    bool seen = false;
    std::shared_ptr<const RewritePlan> plan =
        shareable ? shared.FindPlan(places[i], seen) : nullptr;
    if (shareable && !plan && seen) {
      VM_TRY(MakePlan(parts[i], starts[i], edits, charge, plan));
      shared.KeepPlan(places[i], plan);
    }
    // An empty plan says that the stream cannot be cut at those places.
    if (plan && plan->stretches.empty()) plan = nullptr;
    if (plan) {
      VM_TRY(ApplyPlan(*plan, begin, edits, charge, tree, result));
      if (tree) return Status::Ok();
      continue;
    }
    if (!rewrite) {
      ContentSource source;
      VM_TRY(OpenPart(parts[i], source, 0));
      // A stream taken from its reading has its occurrences found again, once for the pages
      // that show it so.
      std::vector<TextEdit> own;
      if (starts[i].taken) {
        const size_t end = starts[i + 1].text_start;
        for (const TextEdit& edit : edits)
          if (edit.begin < end && edit.end > begin) own.push_back(edit);
        const size_t beside = OccurrenceFinder::MemoryFor(0, edits.capacity()) +
                              edits.size() * uniform->substitute.size();
        VM_TRY(AddTakenEdits(*uniform, starts, i, i + 1, beside, charge, own));
      }
      VM_TRY(WriteRewrite(source, starts[i].state, starts[i].taken ? own : edits, begin,
                          suffixes[i], charge, tree, rewrite));
      if (tree) return Status::Ok();
      shared.KeepRewrite(std::move(keys[i]), rewrite);
      if (shareable) shared.NotePlaces(std::move(places[i]), rewrite);
    }
    parts[i].rewrite = std::move(rewrite);
    result.push_back(std::move(parts[i]));
  }
  TakeParts(result);
  return Status::Ok();
}

Status PendingContent::WriteRewrite(ContentSource& source, ContentState state,
                                    const std::vector<TextEdit>& edits, size_t text_start,
                                    std::string_view suffix, KeptCharge& charge, bool& tree,
                                    std::shared_ptr<const ContentRewrite>& out) {
  EditDocument* document = page_->GetDocument();
  ByteString written;
  ByteString deflated;
  DeflateCompressor deflater(PdfHelpers::kDeflateLevel);
  VM_TRY(deflater.Reset());
  ContentWriter writer(written, &charge, &edits, &deflater, &deflated, text_start);
  const Status status = ContentParser::StreamPart(source, writer, page_, document, state);
  if (writer.needs_tree()) {
    tree = true;
    return Status::Ok();
  }
  VM_TRY(status);
  // What the part read alone at first it reads so again.
  if (!state.clean) {
    return Fail(error::kCannotReadPdfStream, "The page content cannot be rewritten.");
  }
  VM_TRY(writer.FinishDeflating(suffix));
  auto made = std::make_shared<ContentRewrite>();
  deflater.FrameAsZlib({}, deflated, made->deflated);
  made->size = static_cast<size_t>(deflater.byte_count());
  made->fonts = writer.fonts();
  out = std::move(made);
  return Status::Ok();
}

Status PendingContent::MakePlan(const Part& part, const PartStart& start,
                                const std::vector<TextEdit>& edits, KeptCharge& charge,
                                std::shared_ptr<const RewritePlan>& plan) {
  plan = std::make_shared<RewritePlan>();
  EditDocument* document = page_->GetDocument();
  ContentSource source;
  VM_TRY(OpenPart(part, source, 0));
  auto made = std::make_shared<RewritePlan>();
  PlanWriter writer(charge, edits, start.text_start, start.state, *made);
  ContentState state = start.state;
  VM_TRY(ContentParser::StreamPart(source, writer, page_, document, state));
  // A plan holds for every run that shows text. It cannot stand only where the stream does not
  // read alone as it reads in the page (one read flat, or one that a token cut short at its end
  // joins to the next, which RewriteParts does not cut), or where no edit reached a run: the page
  // then writes the stream again whole.
  if (!state.clean || !writer.cut()) return Status::Ok();
  VM_TRY(writer.Finish());
  plan = std::move(made);
  return Status::Ok();
}

Status PendingContent::GetEnding(Ending& out) {
  out = {};
  if (rewritten_ || !page_ || !page_->GetDocument() || !dictionary_) return Status::Ok();
  out.parts = CurrentParts();
  EditDocument* document = page_->GetDocument();
  PdfHelpers::InflateBudget& budget = dictionary_->file().inflate_budget();
  SharedContent& shared = document->shared_content();
  shared.StartCall(budget);
  ContentState state;
  int64_t lowest = kNoItem;
  int64_t change = 0;
  int64_t floor = 0;
  size_t decoded = 0;
  for (const Part& part : out.parts) {
    // The same stream read from the same state: no font changes its depth.
    ByteString key = PlaceKey(part, state);
    SharedContent::Depth read;
    const SharedContent::Depth* depth = shared.FindDepth(key);
    if (!depth) {
      ContentSource source;
      VM_TRY(OpenPart(part, source, decoded));
      DepthSink sink(state);
      read.end = state;
      VM_TRY(ContentParser::StreamPart(source, sink, page_, document, read.end));
      if (!read.end.clean) return Status::Ok();
      read.lowest = sink.counter().lowest();
      read.change = sink.counter().change();
      read.floor = sink.counter().floor();
      read.decoded = source.decoded() - (part.rewrite ? 0 : decoded);
      depth = &read;
    }
    if (depth->lowest != kNoItem) lowest = std::min(lowest, change + depth->lowest);
    floor = std::min(floor, change + depth->floor);
    change += depth->change;
    decoded += depth->decoded;
    state = depth->end;
    if (depth == &read && (part.rewrite || document->StreamUseCount(part.stream) > 1))
      shared.KeepDepth(std::move(key), std::move(read), budget);
  }
  // Operands that wait for their operator would take what follows as it.
  if (!state.carry.empty()) return Status::Ok();
  // The closing starts the stream after the content, on a line of its own. It is made at its size
  // once, with room for the items after it: a page that leaves millions of q open is closed by
  // millions of Q, which are held once.
  constexpr size_t kRoomForItems = 4096;
  const bool bracketed = lowest <= 0 || change != 0 || floor < 0;
  const size_t restores = bracketed ? static_cast<size_t>(change - floor + 1) : 0;
  out.closing.Reserve(1 + 4 * state.open.size() + 2 * restores + kRoomForItems);
  out.closing.AppendChar('\n');
  // As the end of the page closes them when it is written whole (FinishPage).
  for (auto open = state.open.rbegin(); open != state.open.rend(); ++open) {
    if (open->text_object) {
      TextObject::WriteClosing(out.closing);
    } else {
      MarkedContent::WriteClosing(out.closing);
    }
  }
  // Content inside q and Q throughout leaves nothing to what follows. Otherwise it is bracketed
  // with a q more than the Qs it has beyond its start, which then restore what a q saved: a Q
  // that finds nothing to restore is an error (ISO 32000-1, 8.4.2) that some readers end the page
  // at, and the items after it would not be shown.
  if (bracketed) {
    for (int64_t i = floor; i <= 0; ++i) out.opening.Append("q\n");
    for (int64_t i = floor; i <= change; ++i) out.closing.Append("Q\n");
  }
  out.separable = true;
  return Status::Ok();
}

Status PendingContent::ApplyPlan(const RewritePlan& plan, size_t text_start,
                                 const std::vector<TextEdit>& edits, KeptCharge& charge, bool& tree,
                                 std::vector<Part>& out) {
  SharedContent& shared = page_->GetDocument()->shared_content();
  for (size_t j = 0; j < plan.stretches.size(); ++j) {
    out.push_back({nullptr, plan.stretches[j]});
    if (j >= plan.runs.size()) break;
    // The runs from here that copied stretches join are written together, as one piece.
    size_t last = j;
    while (last + 1 < plan.runs.size() && plan.copies[last + 1]) ++last;
    const RewritePlan::Run& run = plan.runs[j];
    const size_t begin = text_start + run.offset;
    const size_t span = plan.runs[last].offset + plan.runs[last].size - run.offset;
    // The plan is named by its serial, which names no other.
    ByteString run_key;
    run_key.AppendChar('p');
    AppendBits(run_key, plan.serial);
    // A run alone is named by the first that is alike, a piece of runs by where it lies.
    AppendBits(run_key, last == j ? run.same : j);
    AppendBits(run_key, last == j ? run.same : last);
    for (const TextEdit& edit : edits) {
      if (!TouchesRun(edit, begin, span)) continue;
      AppendBits(run_key, static_cast<int64_t>(edit.begin) - static_cast<int64_t>(begin));
      AppendBits(run_key, static_cast<int64_t>(edit.end) - static_cast<int64_t>(begin));
      AppendBits(run_key, edit.substitute.size());
      run_key.Append(edit.substitute);
    }
    std::shared_ptr<const ContentRewrite> rewrite = shared.FindRewrite(run_key);
    if (!rewrite) {
      ByteString joined;
      for (size_t k = j; last != j && k <= last; ++k) {
        if (k != j) {
          joined.Append(*plan.copies[k]);
          joined.AppendChar('\n');
        }
        joined.Append(plan.runs[k].bytes);
      }
      ContentSource source;
      source.OpenBytes(last == j ? run.bytes.view() : joined.view());
      VM_TRY(WriteRewrite(source, run.state, edits, begin, {}, charge, tree, rewrite));
      if (tree) return Status::Ok();
      shared.KeepRewrite(std::move(run_key), rewrite);
    }
    out.push_back({nullptr, std::move(rewrite)});
    j = last;
  }
  return Status::Ok();
}

}  // namespace vellumark
