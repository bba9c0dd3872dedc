#include <algorithm>

#include "content/edit/edit_document.h"
#include "content/edit/text_edits.h"

namespace vellumark {
namespace {

/// One Tj or TJ of a block, where its text lies in the block's text.
struct Run {
  TextOperatorItem* item = nullptr;
  size_t start = 0;
  ByteString text;
  /// Where the text object that holds the run begins in the block's text.
  size_t object_start = 0;
};

using Edit = TextEdit;

}  // namespace

ByteString ApplyTextEdits(size_t start, std::string_view text, std::span<const TextEdit> edits,
                          bool& touched) {
  const size_t end = start + text.size();
  ByteString result;
  size_t position = start;
  touched = false;
  // The edits are in order and do not overlap: those that touch the run stand together.
  for (const TextEdit& edit : edits) {
    if (edit.end <= start) continue;
    if (edit.begin >= end) break;
    touched = true;
    if (edit.begin > position) result.Append(text.substr(position - start, edit.begin - position));
    if (edit.begin >= start) result.Append(edit.substitute);
    position = std::min(edit.end, end);
  }
  if (position < end) result.Append(text.substr(position - start));
  return result;
}

bool AnyTextEditStarts(size_t start, size_t size, std::span<const TextEdit> edits) {
  for (const TextEdit& edit : edits) {
    if (edit.begin >= start + size) break;
    if (edit.begin >= start) return true;
  }
  return false;
}

namespace {

/// The runs in document order, nested groups included, so that their texts joined are the
/// block's extracted text.
void CollectRuns(ContentGroup& group, size_t& offset, size_t object_start, std::vector<Run>& out) {
  for (const auto& child : group.GetChildren()) {
    if (child->IsKindOf(ContentKind::kTextOperator)) {
      auto& op = static_cast<TextOperatorItem&>(*child);
      if (!op.IsShowing() || !op.GetString()) continue;
      Run run{&op, offset, ByteString(op.GetString()->GetText()), object_start};
      offset += run.text.size();
      out.push_back(std::move(run));
    } else if (child->IsKindOf(ContentKind::kTextObject)) {
      CollectRuns(static_cast<ContentGroup&>(*child), offset, offset, out);
    } else if (child->IsKindOf(ContentKind::kTextBlock)) {
      CollectRuns(static_cast<ContentGroup&>(*child), offset, object_start, out);
    }
  }
}

/// The font that a run's new text is shown in: its own when that can show it, else the new font
/// of its name, which must draw every character. Fails, naming the character, when it cannot.
Status FontForText(TextStringItem& string, std::string_view text, EditFont*& out) {
  out = string.GetFont();
  if (!out || out->CanEncode(text)) return Status::Ok();
  PageContent* page = string.GetPage();
  EditFont* replacement = page ? page->GetOrCreateFontFor(out->GetName(), text) : nullptr;
  if (!replacement) return Status::Ok();
  out = replacement;
  return page->GetDocument()->CheckNewFontShows(*replacement, text);
}

/// What each run that an edit touches becomes; a run wholly inside an occurrence that began
/// before it goes. Fails, deciding nothing, when a new text cannot be shown.
Status DecideRunEdits(std::vector<Run>& runs, const std::vector<TextEdit>& edits,
                      std::vector<TextChanges::Change>& out) {
  std::vector<TextChanges::Change> changes;
  // The runs are in the order of the text, so the edits that end before a run end before every
  // later one: each run looks only at those from the first still to come, and a page of a
  // million runs and edits is rewritten in one pass over both.
  size_t first = 0;
  for (Run& run : runs) {
    while (first < edits.size() && edits[first].end <= run.start) ++first;
    const std::span<const TextEdit> ahead(edits.data() + first, edits.size() - first);
    bool touched = false;
    ByteString result = ApplyTextEdits(run.start, run.text, ahead, touched);
    if (!touched) continue;
    // Wholly inside an occurrence that began before it.
    if (result.empty() && !run.text.empty() && run.item->GetParent() &&
        !AnyTextEditStarts(run.start, run.text.size(), ahead)) {
      changes.push_back({run.item, {}, nullptr, true});
      continue;
    }
    EditFont* font = nullptr;
    VM_TRY(FontForText(*run.item->GetString(), result, font));
    changes.push_back({run.item, std::move(result), font, false});
  }
  for (auto& change : changes) out.push_back(std::move(change));
  return Status::Ok();
}

}  // namespace

bool TextBlock::AskReplacement(int offset, std::string_view pattern, ByteString& substitute) {
  PageContent* page = GetPage();
  EditDocument* document = page ? page->GetDocument() : nullptr;
  EditEngineListener* listener = document ? document->listener() : nullptr;
  if (!listener) return true;
  bool skip = false;
  int& counter = listener->replace_counter();
  // The host's handler decides; a failure of the event leaves the substitute as it was.
  listener->FireReplaceText(document->IndexOfPage(page), counter, offset, pattern, substitute, skip)
      .Ignore();
  ++counter;
  return !skip;
}

int TextBlock::ReplaceText(std::string_view pattern, std::string_view substitute) {
  int count = 0;
  return ReplaceAllText(pattern, substitute, count).ok() ? count : 0;
}

// The occurrences are found in the block's text, left to right, and each is asked about once.
// Only then are the runs rewritten, so that a skipped occurrence changes nothing and an
// occurrence that spans runs takes its bytes out of each of them.
Status TextBlock::ReplaceAllText(std::string_view pattern, std::string_view substitute,
                                 int& count) {
  TextChanges changes;
  VM_TRY(DecideReplacement(pattern, substitute, count, changes));
  changes.Make();
  return Status::Ok();
}

Status TextBlock::DecideReplacement(std::string_view pattern, std::string_view substitute,
                                    int& count, TextChanges& changes) {
  count = 0;
  if (pattern.empty()) return Status::Ok();
  std::vector<Run> runs;
  size_t length = 0;
  CollectRuns(*this, length, 0, runs);
  ByteString text;
  text.Reserve(length);
  for (const Run& run : runs) text.Append(run.text);

  std::vector<Edit> edits;
  size_t run_index = 0;
  for (size_t pos = text.view().find(pattern); pos != std::string_view::npos;
       pos = text.view().find(pattern, pos + pattern.size())) {
    while (run_index + 1 < runs.size() && runs[run_index + 1].start <= pos) ++run_index;
    ByteString replacement(substitute);
    const int offset = runs.empty() ? 0 : static_cast<int>(runs[run_index].object_start);
    // A skipped occurrence is not counted.
    if (AskReplacement(offset, pattern, replacement)) {
      edits.push_back({pos, pos + pattern.size(), ShortString(replacement)});
      ++count;
    }
  }
  const Status status = DecideRunEdits(runs, edits, changes.changes_);
  if (!status.ok()) count = 0;
  return status;
}

Status TextBlock::ApplyTextEdits(const std::vector<TextEdit>& edits) {
  TextChanges changes;
  VM_TRY(DecideTextEdits(edits, changes));
  changes.Make();
  return Status::Ok();
}

Status TextBlock::DecideTextEdits(const std::vector<TextEdit>& edits, TextChanges& changes) {
  std::vector<Run> runs;
  size_t length = 0;
  CollectRuns(*this, length, 0, runs);
  return DecideRunEdits(runs, edits, changes.changes_);
}

// A run removed is taken from the group that holds it when the changes are made, wherever the
// group stands then.
void TextChanges::Make() {
  for (Change& change : changes_) {
    TextOperatorItem& item = *change.item;
    if (change.removed) {
      ContentGroup* parent = item.GetParent();
      parent->RemoveChild(parent->IndexOf(&item));
      continue;
    }
    TextStringItem& string = *item.GetString();
    if (change.font != string.GetFont()) string.SetFont(change.font);
    string.SetText(change.text);
    item.set_changed(true);
  }
  changes_.clear();
}

}  // namespace vellumark
