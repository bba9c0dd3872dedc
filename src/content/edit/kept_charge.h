#pragma once

// The bound on what one read of a page's content keeps or writes, and on the memory it holds.

#include <cstddef>
#include <optional>

#include "content/model/content_item.h"
#include "core/inline_string.h"
#include "pdf/errors.h"
#include "pdf/file.h"
#include "pdf/filters.h"
#include "pdf/objects/dictionary.h"

namespace vellumark {

/// What a page may keep or write of one content stream: twice the stream's read bound, as
/// written items take a line end each. Past it the operation fails, as the decoding would.
Status KeptTooMuch(const PendingContent& item, size_t bound);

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

}  // namespace vellumark
