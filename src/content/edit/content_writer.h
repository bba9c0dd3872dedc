#pragma once

// The sink that writes a page's content again, with the edits made in its runs.

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "content/edit/depth_counter.h"
#include "content/edit/edit_document.h"
#include "content/edit/edit_font.h"
#include "content/edit/kept_charge.h"
#include "content/edit/part_reading.h"
#include "content/edit/text_edits.h"
#include "content/model/content_parser.h"
#include "core/zlib_codec.h"

namespace vellumark {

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
    VM_TRY(reselect ? WriteInNewFont(item, *reselect) : item.WriteContent(out_));
    return Checked();
  }
  Status Quote(TextOperatorItem& next_line, TextOperatorItem& shown) override {
    counter_.Leaf(next_line);
    counter_.Leaf(shown);
    bool removed = false;
    const FontSelectItem* reselect = nullptr;
    VM_TRY(Edit(shown, removed, &reselect));
    // The two stand side by side no more once the run goes, or once a font is selected between
    // them, as the items select it: T* stays alone, with the spacing of a " as Tw and Tc.
    if (removed || reselect) VM_TRY(next_line.WriteContent(out_));
    if (reselect) VM_TRY(WriteInNewFont(shown, *reselect));
    if (!removed && !reselect) VM_TRY(next_line.WriteQuoted(shown, out_));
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

  /// The run in its new font, and the old selection again after it, as the save selects it for a
  /// run of the items: a Tf, or the gs that set the font (ISO 32000-1, 8.4.5).
  Status WriteInNewFont(ContentItem& item, const FontSelectItem& reselect) {
    const EditFont& font = *static_cast<TextOperatorItem&>(item).GetString()->GetFont();
    FontSelectItem select;
    select.Init(font.resource_name(), reselect.GetSize());
    VM_TRY(select.WriteContent(out_));
    VM_TRY(item.WriteContent(out_));
    select.Init(reselect.GetName(), reselect.GetSize(), reselect.GetOperator());
    return select.WriteContent(out_);
  }

  /// The new font that shows `text` for a run whose font cannot, selected by a resource name of
  /// its own and written once for every page: a standard font, or a subset that the save embeds,
  /// whose codes for the text `encoded` gives. A font that a gs set is selected again by the gs.
  /// None when the run's font is not selected by name, or the new font cannot take the text now:
  /// the items then make it. kCannotEncodeText, before anything is written, when the new font has
  /// no glyph for a character of the text.
  static Status NewFontFor(TextStringItem& string, std::string_view text, ByteString& encoded,
                           EditFont*& out) {
    out = nullptr;
    PageContent* page = string.GetPage();
    EditDocument* document = page ? page->GetDocument() : nullptr;
    const FontSelectItem* selection = string.GetFontSelection();
    const EditFont* font = string.GetFont();
    if (!document || !selection || !font || selection->GetName().empty()) return Status::Ok();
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

}  // namespace vellumark
