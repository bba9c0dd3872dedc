// The content of a page read a window at a time: text extraction, replacement and writing, each
// from the decoder through ContentParser::Stream, holding only the items still open.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>

#include "content/edit/content_writer.h"
#include "content/edit/depth_counter.h"
#include "content/edit/edit_document.h"
#include "content/edit/edit_font.h"
#include "content/edit/kept_charge.h"
#include "content/edit/occurrence_finder.h"
#include "content/edit/part_reading.h"
#include "content/edit/plan_writer.h"
#include "content/edit/reading_recorder.h"
#include "content/edit/rewrite_keys.h"
#include "content/edit/shared_content.h"
#include "content/edit/text_collector.h"
#include "content/edit/text_edits.h"
#include "content/model/content_parser.h"
#include "content/model/content_source.h"
#include "core/zlib_codec.h"
#include "pdf/errors.h"
#include "pdf/filters.h"

namespace vellumark {
namespace {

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
  if (rewrote_parts_) return Expand(parts_);
  std::vector<PdfStream*> streams;
  std::vector<Part> parts;
  if (dictionary_ && ListContentStreams(*dictionary_, streams).ok())
    for (PdfStream* stream : streams) parts.push_back({stream, nullptr});
  return parts;
}

Status PendingContent::OpenPart(const Part& part, ContentSource& source, size_t before) {
  if (part.rewrite) {
    source.OpenDeflated(part.rewrite->Deflated(part.piece));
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
    for (const Part& part : Expand(parts_)) {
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
      VM_TRY(ApplyPlan(plan, begin, edits, charge, tree, result));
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
    parts[i].piece = 0;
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
  ByteString framed;
  deflater.FrameAsZlib({}, deflated, framed);
  deflated = ByteString();
  auto made = std::make_shared<ContentRewrite>();
  made->deflated = CompactString(framed.view());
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

}  // namespace vellumark
