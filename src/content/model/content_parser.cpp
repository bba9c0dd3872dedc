#include "content/model/content_parser.h"

#include <climits>
#include <cmath>
#include <optional>

#include "content/model/content_lexer.h"
#include "content/model/content_source.h"
#include "core/containers.h"
#include "pdf/file.h"
#include "pdf/filter_chain.h"
#include "pdf/numbers.h"
#include "pdf/objects/characters.h"

namespace vellumark {
namespace {

using Kind = ContentToken::Kind;

// Groups nest no deeper than this; deeper content is read flat.
constexpr size_t kMaxGroupDepth = 64;
// Numbers that the numeric items may write back unchanged in meaning.
constexpr double kMaxNumber = 1e15;

bool IsPlainNumber(const ContentToken& token) {
  if (token.kind != Kind::kNumber) return false;
  const std::optional<double> value = PdfHelpers::ParseNumber(token.text);
  return value && std::fabs(*value) < kMaxNumber;
}

bool AllNumbers(const std::vector<ContentToken>& operands, size_t count) {
  if (operands.size() != count) return false;
  for (const ContentToken& operand : operands)
    if (!IsPlainNumber(operand)) return false;
  return true;
}

OperandList Texts(const std::vector<ContentToken>& operands) {
  OperandList texts;
  texts.reserve(operands.size());
  for (const ContentToken& operand : operands) texts.emplace_back(operand.text);
  return texts;
}

/// The text operators with numeric operands that the model holds as items.
bool IsTextStateOperator(std::string_view op) {
  for (const std::string_view known : {"Td", "TD", "Tc", "Tw", "Tz", "TL", "Ts", "Tr", "Tm"})
    if (op == known) return true;
  return false;
}

/// One call of Parse. A stream whose text objects and marked content cross each other, or nest
/// too deeply, cannot be a tree: it is read again flat, with those operators as raw items.
///
/// With a sink the run streams: after each operator it hands the items made to the sink and
/// deletes them, so that it holds only the groups still open and the fonts that a Q may select
/// again. A lean sink wants only the text: no item is made for what shows none.
class ParseRun {
 public:
  ParseRun(std::string_view content, PointerList<RectangleItem>* rectangles, ContentGroup* parent,
           PageContent* page, EditDocument* document, bool flat)
      : lexer_(content), rectangles_(rectangles), page_(page), document_(document), flat_(flat) {
    groups_.push_back(parent);
  }
  ParseRun(ContentSource& source, ContentSink& sink, ContentGroup* root, PageContent* page,
           EditDocument* document, bool flat)
      : lexer_(source, &operands_),
        rectangles_(nullptr),
        page_(page),
        document_(document),
        flat_(flat),
        sink_(&sink),
        lean_(sink.lean()) {
    groups_.push_back(root);
  }

  /// Sets `restart` when the stream must be read flat.
  Status Run(bool& restart);
  /// Starts from the fonts of `state`, before Run.
  void Seed(const ContentState& state);
  /// The fonts in force after Run, and whether the stream ended clean.
  void Finish(ContentState& state) const;

 private:
  struct Event {
    enum class Kind { kOpen, kLeaf, kClose } kind;
    ContentItem* item;
  };
  /// The fonts that q saved, the same one counted once for a run of q.
  struct SavedFont {
    FontSelectItem* font;
    size_t count;
  };

  ContentGroup& current() { return *groups_.back(); }
  /// A new item of the current group.
  template <typename T>
  T* Add() {
    T* item = current().AddChild<T>();
    if (sink_) events_.push_back({Event::Kind::kLeaf, item});
    return item;
  }
  /// The run that a lean sink is given next. It is one item, made again for each run: the sink
  /// sees it before the next operator is read, and a lean run makes no other item of it.
  TextOperatorItem* LeanRun() {
    events_.push_back({Event::Kind::kLeaf, &lean_run_});
    return &lean_run_;
  }
  void Push(ContentGroup* group) {
    groups_.push_back(group);
    if (sink_) events_.push_back({Event::Kind::kOpen, group});
  }
  void Pop() {
    if (sink_) events_.push_back({Event::Kind::kClose, groups_.back()});
    groups_.pop_back();
  }
  /// Hands the events over and deletes what the sink has seen.
  Status Emit();
  void Drop(ContentGroup& group, const ContentItem* keep);
  void SelectFont(FontSelectItem* font);
  void SaveFont();
  void RestoreFont();
  void Ref(FontSelectItem* font);
  void Unref(FontSelectItem* font);

  std::string_view Span(std::string_view op) const;
  void AddRaw(std::string_view text);
  void AddRawSpan(std::string_view op) { AddRaw(Span(op)); }
  bool MarkedContentOpen() const;
  Status HandleOperator(const ContentToken& op, bool& restart);
  bool HandleTextOperator(std::string_view op);
  bool HandleGraphicsOperator(std::string_view op);
  void HandleMarkedContent(std::string_view op);

  std::vector<ContentToken> operands_;
  ContentLexer lexer_;
  PointerList<RectangleItem>* rectangles_;
  PageContent* page_;
  EditDocument* document_;
  bool flat_;
  ContentSink* sink_ = nullptr;
  bool lean_ = false;
  TextOperatorItem lean_run_;
  std::vector<ContentGroup*> groups_;
  std::vector<Event> events_;
  FontSelectItem* font_ = nullptr;
  // The font is part of the graphics state (ISO 32000-1, 8.4.1): q saves it and Q restores it.
  std::vector<SavedFont> saved_fonts_;
  // While streaming: how often font_ and saved_fonts_ name a font, and the fonts that the sink
  // has seen and that are still named.
  HashMap<FontSelectItem*, size_t> font_references_;
  HashMap<FontSelectItem*, std::unique_ptr<ContentItem>> kept_fonts_;
  RectangleItem* last_rectangle_ = nullptr;
  int open_text_objects_ = 0;
  // The fonts and groups that a seeded state names, and how the stream ended.
  std::vector<std::unique_ptr<FontSelectItem>> seeds_;
  std::vector<std::unique_ptr<ContentGroup>> seeded_groups_;
  // Whether the stream is one part of several, which leaves open what it does not finish.
  bool part_ = false;
  ByteString carry_;
};

FontSelectItem* MakeSeed(const std::optional<ContentState::Font>& font,
                         std::vector<std::unique_ptr<FontSelectItem>>& seeds) {
  if (!font) return nullptr;
  auto& seed = seeds.emplace_back(std::make_unique<FontSelectItem>());
  seed->Init(font->name, font->size, font->graphics_state ? "gs" : "Tf");
  return seed.get();
}

std::optional<ContentState::Font> FontOf(const FontSelectItem* font) {
  if (!font) return std::nullopt;
  return ContentState::Font{ByteString(font->GetName().view()), font->GetSize(),
                            font->FromGraphicsState()};
}

void ParseRun::Seed(const ContentState& state) {
  part_ = true;
  for (const auto& saved : state.saved.runs())
    saved_fonts_.push_back({MakeSeed(saved.font, seeds_), saved.count});
  SelectFont(MakeSeed(state.font, seeds_));
  // The groups that earlier streams opened are open here, their Open handed over already.
  for (const ContentState::Group& open : state.open) {
    if (open.text_object) {
      groups_.push_back(seeded_groups_.emplace_back(std::make_unique<TextObject>()).get());
      ++open_text_objects_;
    } else {
      auto marked = std::make_unique<MarkedContent>();
      marked->Init(open.op, "");
      groups_.push_back(seeded_groups_.emplace_back(std::move(marked)).get());
    }
  }
}

void ParseRun::Finish(ContentState& state) const {
  state.clean = true;
  state.font = FontOf(font_);
  state.saved.clear();
  for (const SavedFont& saved : saved_fonts_) state.saved.Push(FontOf(saved.font), saved.count);
  state.open.clear();
  for (size_t level = 1; level < groups_.size(); ++level) {
    const ContentGroup& group = *groups_[level];
    if (group.IsKindOf(ContentKind::kTextObject)) {
      state.open.push_back({true, {}});
    } else {
      state.open.push_back({false, static_cast<const MarkedContent&>(group).GetOperator()});
    }
  }
  state.carry = carry_;
}

void ParseRun::Ref(FontSelectItem* font) {
  if (sink_ && font) ++font_references_[font];
}

void ParseRun::Unref(FontSelectItem* font) {
  if (!sink_ || !font) return;
  const auto found = font_references_.find(font);
  if (found == font_references_.end() || --found->second > 0) return;
  font_references_.erase(found);
  kept_fonts_.erase(font);
}

void ParseRun::SelectFont(FontSelectItem* font) {
  Ref(font);
  Unref(font_);
  font_ = font;
}

void ParseRun::SaveFont() {
  if (!saved_fonts_.empty() && saved_fonts_.back().font == font_) {
    ++saved_fonts_.back().count;
    return;
  }
  saved_fonts_.push_back({font_, 1});
  Ref(font_);
}

void ParseRun::RestoreFont() {
  if (saved_fonts_.empty()) return;
  FontSelectItem* font = saved_fonts_.back().font;
  const bool last = --saved_fonts_.back().count == 0;
  if (last) saved_fonts_.pop_back();
  SelectFont(font);
  if (last) Unref(font);
}

void ParseRun::Drop(ContentGroup& group, const ContentItem* keep) {
  ContentGroup::Children& children = group.GetChildren();
  std::unique_ptr<ContentItem> kept;
  for (auto& child : children) {
    if (child.get() == keep) {
      kept = std::move(child);
    } else if (child->IsKindOf(ContentKind::kFontSelect)) {
      auto* font = static_cast<FontSelectItem*>(child.get());
      if (font_references_.contains(font)) kept_fonts_[font] = std::move(child);
    }
  }
  children.clear();
  if (kept) children.push_back(std::move(kept));
}

Status ParseRun::Emit() {
  for (size_t i = 0; i < events_.size(); ++i) {
    const Event& event = events_[i];
    if (event.kind == Event::Kind::kOpen) {
      VM_TRY(sink_->Open(static_cast<ContentGroup&>(*event.item)));
    } else if (event.kind == Event::Kind::kClose) {
      VM_TRY(sink_->Close(static_cast<ContentGroup&>(*event.item)));
    } else if (i + 1 < events_.size() && event.item->IsKindOf(ContentKind::kTextOperator) &&
               static_cast<TextOperatorItem*>(event.item)->quote_partner() == events_[i + 1].item) {
      VM_TRY(sink_->Quote(*static_cast<TextOperatorItem*>(event.item),
                          *static_cast<TextOperatorItem*>(events_[i + 1].item)));
      ++i;
    } else {
      VM_TRY(sink_->Leaf(*event.item));
    }
  }
  events_.clear();
  for (size_t level = 0; level < groups_.size(); ++level) {
    const ContentItem* keep = level + 1 < groups_.size() ? groups_[level + 1] : nullptr;
    const size_t count = groups_[level]->GetChildren().size();
    if (count > (keep ? 1u : 0u)) Drop(*groups_[level], keep);
  }
  return Status::Ok();
}

std::string_view ParseRun::Span(std::string_view op) const {
  const char* begin = operands_.empty() ? op.data() : operands_.front().text.data();
  return {begin, static_cast<size_t>(op.data() + op.size() - begin)};
}

void ParseRun::AddRaw(std::string_view text) {
  if (lean_) return;
  Add<RawTokenItem>()->SetText(text);
}

bool ParseRun::MarkedContentOpen() const {
  for (const ContentGroup* group : groups_)
    if (group->IsKindOf(ContentKind::kMarkedContent)) return true;
  return false;
}

Status ParseRun::Run(bool& restart) {
  ContentToken token;
  while (lexer_.Next(token)) {
    if (sink_ && !events_.empty()) VM_TRY(Emit());
    if (token.IsOperand()) {
      operands_.push_back(token);
      continue;
    }
    if (token.kind == Kind::kComment && !operands_.empty()) {
      // Between operands a comment is part of their span; it ends at its line end.
      operands_.push_back(token);
      operands_.back().kind = Kind::kComment;
      continue;
    }
    if (token.kind == Kind::kComment) {
      // Its line end comes with it, or the next item would be part of the comment.
      ByteString text(token.text);
      text.AppendChar('\n');
      AddRaw(text);
      continue;
    }
    if (token.kind == Kind::kUnterminated) {
      // Only the end of the source cuts a token short; the next part of the page goes on with it.
      if (part_) {
        carry_.Assign(Span(token.text));
        carry_.AppendChar('\n');
      } else {
        AddRawSpan(token.text);
      }
      operands_.clear();
      continue;
    }
    VM_TRY(HandleOperator(token, restart));
    if (restart) return Status::Ok();
    operands_.clear();
  }
  VM_TRY(lexer_.status());
  if (!operands_.empty()) {
    ByteString text(Span(operands_.back().text));
    // A comment ends at its line end.
    if (operands_.back().kind == Kind::kComment || part_) text.AppendChar('\n');
    if (part_) {
      carry_ = std::move(text);
    } else {
      AddRaw(text);
    }
  }
  if (!sink_) return Status::Ok();
  // Groups still open end with the stream, as a tree writes them, unless the page goes on.
  if (!part_) {
    while (groups_.size() > 1) Pop();
  }
  return Emit();
}

Status ParseRun::HandleOperator(const ContentToken& token, bool& restart) {
  const std::string_view op = token.text;
  // Stray operands before an operator that takes none stand on their own, so that the structure
  // of the stream does not depend on them.
  if (!operands_.empty() &&
      (op == "BT" || op == "ET" || op == "EMC" || op == "q" || op == "Q" || op == "BI")) {
    const std::string_view last = operands_.back().text;
    ByteString text(Span(last));
    if (operands_.back().kind == Kind::kComment) text.AppendChar('\n');
    AddRaw(text);
    operands_.clear();
  }
  // A comment among the operands leaves them to a raw item.
  for (const ContentToken& operand : operands_) {
    if (operand.kind == Kind::kComment) {
      AddRawSpan(op);
      return Status::Ok();
    }
  }

  if (op == "BI") {
    AddRawSpan(lexer_.ReadInlineImage(op));
    return Status::Ok();
  }
  if (op == "BT" && operands_.empty()) {
    ++open_text_objects_;
    if (flat_) {
      AddRaw(op);
    } else if (groups_.size() > kMaxGroupDepth) {
      restart = true;
    } else {
      Push(current().AddChild<TextObject>());
      if (rectangles_ && last_rectangle_ &&
          (rectangles_->empty() || !rectangles_->back()->Equals(*last_rectangle_))) {
        rectangles_->push_back(last_rectangle_);
      }
    }
    return Status::Ok();
  }
  if (op == "ET" && operands_.empty()) {
    if (open_text_objects_ == 0) {
      // Readers pass over an ET that closes nothing (ISO 32000-1, 9.4.1 gives it no meaning);
      // kept where it stands, it leaves the page as it was.
      AddRaw(op);
      return Status::Ok();
    }
    --open_text_objects_;
    if (flat_) {
      AddRaw(op);
    } else if (current().IsKindOf(ContentKind::kTextObject)) {
      Pop();
    } else {
      restart = true;
    }
    return Status::Ok();
  }
  if ((op == "BDC" || op == "BMC" || op == "EMC") && !flat_) {
    if (op == "EMC" && !operands_.empty()) {
      AddRawSpan(op);
    } else if (op == "EMC" && current().IsKindOf(ContentKind::kMarkedContent)) {
      Pop();
    } else if (op == "EMC" && MarkedContentOpen()) {
      restart = true;
    } else if (op == "EMC") {
      // Nothing opened it: kept where it stands.
      AddRaw(op);
    } else if (groups_.size() > kMaxGroupDepth) {
      restart = true;
    } else {
      HandleMarkedContent(op);
    }
    return Status::Ok();
  }
  if (HandleTextOperator(op) || HandleGraphicsOperator(op)) return Status::Ok();
  AddRawSpan(op);
  return Status::Ok();
}

void ParseRun::HandleMarkedContent(std::string_view op) {
  const size_t expected = op == "BDC" ? 2 : 1;
  if (operands_.size() != expected || operands_[0].kind != Kind::kName) {
    // Not a sequence this model can hold: the operator stays raw, and so will its EMC.
    AddRawSpan(op);
    return;
  }
  if (expected == 2 && operands_[0].text == "/Span" && operands_[1].kind == Kind::kDictionary) {
    const std::string_view dictionary = operands_[1].text;
    if (!lean_)
      Add<SpanPropertiesItem>()->SetProperties(dictionary.substr(2, dictionary.size() - 4));
  } else {
    std::string_view before = Span(op);
    before.remove_suffix(op.size());
    while (!before.empty() && PdfHelpers::IsWhiteSpace(before.back())) before.remove_suffix(1);
    AddRaw(before);
  }
  MarkedContent* marked = current().AddChild<MarkedContent>();
  marked->Init(op, "");
  Push(marked);
}

bool ParseRun::HandleTextOperator(std::string_view op) {
  const bool named_number =
      operands_.size() == 2 && operands_[0].kind == Kind::kName && IsPlainNumber(operands_[1]);
  if (op == "Tf" && named_number) {
    const std::string_view name = operands_[0].text.substr(1);
    const double size = *PdfHelpers::ParseNumber(operands_[1].text);
    if (sink_) sink_->NoteSelection(name, /*graphics_state=*/false);
    if (document_) {
      FontSelectItem* font = Add<FontSelectItem>();
      font->Init(name, size, op);
      SelectFont(font);
    } else if (!lean_) {
      AddRaw(operands_[0].text);
      Add<TextOperatorItem>()->Init(op, OperandList{ByteString(operands_[1].text)});
    }
    return true;
  }
  const bool one_string = operands_.size() == 1 && (operands_[0].kind == Kind::kLiteralString ||
                                                    operands_[0].kind == Kind::kHexString);
  const bool spaced_string =
      operands_.size() == 3 && IsPlainNumber(operands_[0]) && IsPlainNumber(operands_[1]) &&
      (operands_[2].kind == Kind::kLiteralString || operands_[2].kind == Kind::kHexString);
  if (((op == "Tj" || op == "'") && one_string) || (op == "\"" && spaced_string)) {
    // ' is T* followed by Tj, and aw ac string " sets the word and character spacing first
    // (ISO 32000-1, 9.4.3).
    TextOperatorItem* next_line = nullptr;
    if (op != "Tj" && !lean_) {
      next_line = Add<TextOperatorItem>();
      next_line->Init("T*", OperandList{});
      if (op == "\"") next_line->set_quote_spacing(Texts({operands_[0], operands_[1]}));
    }
    if (lean_) {
      LeanRun()->Reinit("Tj", page_, operands_.back().text, font_);
      return true;
    }
    TextOperatorItem* shown = Add<TextOperatorItem>();
    shown->Init("Tj", {}, page_, operands_.back().text, font_);
    if (next_line) next_line->set_quote_partner(shown);
    return true;
  }
  if (op == "TJ" && operands_.size() == 1 && operands_[0].kind == Kind::kArray) {
    const std::string_view array = operands_[0].text;
    const std::string_view inside = array.substr(1, array.size() - 2);
    if (lean_) {
      LeanRun()->Reinit("TJ", page_, inside, font_);
    } else {
      Add<TextOperatorItem>()->Init("TJ", {}, page_, inside, font_);
    }
    return true;
  }
  if (lean_ && IsTextStateOperator(op)) return true;
  if (IsTextStateOperator(op) && AllNumbers(operands_, operands_.size()) && !operands_.empty()) {
    TextOperatorItem* item = op == "Tm" ? Add<TextMatrixItem>() : Add<TextOperatorItem>();
    item->Init(op, Texts(operands_));
    return true;
  }
  return false;
}

bool ParseRun::HandleGraphicsOperator(std::string_view op) {
  // gs sets the font of an ExtGState's Font entry, as Tf would (ISO 32000-1, 8.4.5): the text
  // after it decodes in that font. Its other entries are no concern of text.
  if (op == "gs" && document_ && page_ && operands_.size() == 1 &&
      operands_[0].kind == Kind::kName) {
    const std::string_view name = operands_[0].text.substr(1);
    if (sink_) sink_->NoteSelection(name, /*graphics_state=*/true);
    if (const GraphicsStateFont* set = page_->FindGraphicsStateFont(name)) {
      FontSelectItem* font = Add<FontSelectItem>();
      font->Init(name, set->size, op);
      SelectFont(font);
      return true;
    }
  }
  if ((op == "q" || op == "Q") && operands_.empty()) {
    if (!lean_) Add<OperatorItem>()->Init(op, {});
    if (op == "q") {
      SaveFont();
    } else {
      RestoreFont();
    }
    return true;
  }
  // What shows no text needs no item of a lean run: the raw item it would be is dropped too.
  if (lean_) return true;
  if (op == "Do" && document_ && operands_.size() == 1 && operands_[0].kind == Kind::kName) {
    Add<XObjectItem>()->Init(operands_[0].text.substr(1));
    return true;
  }
  const bool colour3 = (op == "rg" || op == "RG") && AllNumbers(operands_, 3);
  const bool colour4 = (op == "k" || op == "K") && AllNumbers(operands_, 4);
  if (colour3 || colour4) {
    Add<OperatorItem>()->InitFromText(op, Texts(operands_));
    return true;
  }
  if (op == "re" && AllNumbers(operands_, 4)) {
    RectangleItem* rectangle = Add<RectangleItem>();
    rectangle->InitFromText(Texts(operands_));
    last_rectangle_ = rectangle;
    return true;
  }
  if (op == "cm" && AllNumbers(operands_, 6)) {
    Add<MatrixItem>()->Init(Texts(operands_));
    return true;
  }
  return false;
}

}  // namespace

Status ContentParser::Parse(std::string_view content, PointerList<RectangleItem>* rectangles,
                            ContentGroup* parent, PageContent* page, EditDocument* document) {
  if (page && parent == page) page->AddParsedBytes(content.size());
  const ItemArena arena;
  const int first_child = parent->ChildCount();
  const size_t first_rectangle = rectangles ? rectangles->size() : 0;
  bool restart = false;
  {
    ParseRun run(content, rectangles, parent, page, document, /*flat=*/false);
    VM_TRY(run.Run(restart));
  }
  if (!restart) return Status::Ok();

  while (parent->ChildCount() > first_child) parent->RemoveChild(parent->ChildCount() - 1);
  if (rectangles) rectangles->resize(first_rectangle);
  ParseRun flat(content, rectangles, parent, page, document, /*flat=*/true);
  restart = false;
  return flat.Run(restart);
}

Status ContentParser::Stream(ContentSource& source, ContentSink& sink, PageContent* page,
                             EditDocument* document) {
  const ItemArena arena;
  bool restart = false;
  {
    TextBlock root;
    ParseRun run(source, sink, &root, page, document, /*flat=*/false);
    VM_TRY(run.Run(restart));
  }
  if (!restart) return Status::Ok();
  sink.Restart();
  VM_TRY(source.Rewind());
  TextBlock root;
  ParseRun flat(source, sink, &root, page, document, /*flat=*/true);
  restart = false;
  return flat.Run(restart);
}

Status ContentParser::StreamPart(ContentSource& source, ContentSink& sink, PageContent* page,
                                 EditDocument* document, ContentState& state) {
  const ItemArena arena;
  bool restart = false;
  TextBlock root;
  // What the stream before left unfinished is read first.
  source.Prepend(state.carry);
  ParseRun run(source, sink, &root, page, document, /*flat=*/false);
  run.Seed(state);
  VM_TRY(run.Run(restart));
  run.Finish(state);
  if (restart) state.clean = false;
  return Status::Ok();
}

void ContentState::SavedFonts::Push(const std::optional<Font>& font, size_t count) {
  const auto same = [](const std::optional<Font>& a, const std::optional<Font>& b) {
    return a.has_value() == b.has_value() && (!a || (a->name == b->name && a->size == b->size &&
                                                     a->graphics_state == b->graphics_state));
  };
  if (count == 0) return;
  if (!runs_.empty() && same(runs_.back().font, font)) {
    runs_.back().count += count;
  } else {
    runs_.push_back({font, count});
  }
}

std::optional<ContentState::Font> ContentState::SavedFonts::Pop() {
  std::optional<Font> font = runs_.back().font;
  if (--runs_.back().count == 0) runs_.pop_back();
  return font;
}

ByteString ContentState::Key() const {
  ByteString key;
  const auto add = [&key](const std::optional<Font>& entry) {
    if (!entry) {
      key.Append("-;");
      return;
    }
    key.Append(Concat(entry->name.size(), ":"));
    key.Append(entry->name);
    // The size as its bits: sizes that differ at all are other states.
    key.Append(std::string_view(reinterpret_cast<const char*>(&entry->size), sizeof entry->size));
    key.AppendChar(entry->graphics_state ? 'g' : ';');
  };
  add(font);
  for (const auto& run : saved.runs()) {
    add(run.font);
    key.Append(Concat(run.count, "*"));
  }
  key.Append(Concat("|", open.size(), ":"));
  for (const Group& group : open) {
    key.AppendChar(group.text_object ? 'T' : 'M');
    key.Append(group.op);
    key.AppendChar(';');
  }
  key.Append(Concat("|", carry.size(), ":"));
  key.Append(carry);
  return key;
}

namespace {

/// Follows the graphics-state depth through `group` and the marked content inside it: the two
/// nest independently (ISO 32000-1 14.6), so a q before BDC may be closed by a Q before EMC.
Status CountSaveRestore(const ContentGroup& group, int64_t& depth, bool& outside) {
  for (const auto& child : group.GetChildren()) {
    if (child->IsKindOf(ContentKind::kPendingContent)) {
      int64_t lowest = 0, change = 0;
      VM_TRY(static_cast<PendingContent&>(*child).GetDepthChange(lowest, change));
      if (lowest != INT64_MAX && depth + lowest <= 0) outside = true;
      depth += change;
      continue;
    }
    const auto* op =
        child->IsKindOf(ContentKind::kOperator) && !child->IsKindOf(ContentKind::kRectangle)
            ? static_cast<const OperatorItem*>(child.get())
            : nullptr;
    if (op && op->GetOperator() == "q") {
      ++depth;
    } else if (op && op->GetOperator() == "Q") {
      --depth;
    } else {
      if (depth <= 0) outside = true;
      if (child->IsKindOf(ContentKind::kMarkedContent)) {
        VM_TRY(CountSaveRestore(static_cast<const ContentGroup&>(*child), depth, outside));
      }
    }
  }
  return Status::Ok();
}

}  // namespace

Status ContentParser::WrapInSaveRestore(ContentGroup& page) {
  int64_t depth = 0;
  bool outside = false;
  VM_TRY(CountSaveRestore(page, depth, outside));
  if (!outside && depth <= 0) return Status::Ok();
  page.AddChild<OperatorItem>(0)->Init("q", {});
  for (int64_t i = 0; i < depth; ++i) page.AddChild<OperatorItem>()->Init("Q", {});
  page.AddChild<OperatorItem>()->Init("Q", {});
  return Status::Ok();
}

bool ContentParser::IsDecodable(const PdfStream& stream) {
  return PdfHelpers::HasStandardFilters(stream.dictionary());
}

Status ContentParser::GetContentBytes(PdfDictionary* page, ByteString& out) {
  out.Clear();
  std::vector<PdfStream*> streams;
  if (page) VM_TRY(ListContentStreams(*page, streams));
  // The parts together are held to the budget of the file, as one stream would be.
  std::optional<PdfHelpers::DecodedHold> hold;
  if (page) hold.emplace(page->file().inflate_budget());
  for (PdfStream* stream : streams) {
    ByteString data;
    VM_TRY(stream->GetDecodedData(data));
    VM_TRY(hold->Add(data.size(), page->owner()));
    out.Append(data);
  }
  return Status::Ok();
}

void ContentParser::MapStandardFontName(ByteString& name, bool bold, bool italic) {
  if (name.EqualsNoCase("Times")) name = "Times-Roman";
  if (!bold && !italic) return;
  static constexpr struct {
    std::string_view name, bold_italic, bold, italic;
  } kFamilies[] = {
      {"Courier", "Courier-BoldOblique", "Courier-Bold", "Courier-Oblique"},
      {"Helvetica", "Helvetica-BoldOblique", "Helvetica-Bold", "Helvetica-Oblique"},
      {"Times-Roman", "Times-BoldItalic", "Times-Bold", "Times-Italic"},
  };
  for (const auto& family : kFamilies) {
    if (name != family.name) continue;
    name = bold && italic ? family.bold_italic : bold ? family.bold : family.italic;
    return;
  }
}

Status ContentParser::GetPageContents(PdfDictionary* page, ByteString& out, bool* decodable) {
  out.Clear();
  if (decodable) *decodable = true;
  if (!page) return Status::Ok();
  std::vector<PdfStream*> streams;
  VM_TRY(ListContentStreams(*page, streams));
  for (PdfStream* stream : streams) {
    if (!IsDecodable(*stream)) {
      if (decodable) *decodable = false;
      out.Clear();
      return Status::Ok();
    }
  }
  // The parts together are held to the budget of the file, as one stream would be.
  PdfHelpers::DecodedHold hold(page->file().inflate_budget());
  for (size_t i = 0; i < streams.size(); ++i) {
    // The parts of an array are one stream, and a token ends where a part ends (ISO
    // 32000-1, 7.8.2).
    if (i > 0) out.AppendChar('\n');
    ByteString data;
    VM_TRY(DecodeContentStream(*streams[i], data, StringBase::kMaxSize));
    VM_TRY(hold.Add(data.size(), page->owner()));
    out.Append(data);
  }
  return Status::Ok();
}

}  // namespace vellumark
