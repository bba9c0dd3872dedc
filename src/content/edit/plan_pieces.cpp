// The parts that a plan gives a page: the stretches that every page shows, and the page's own
// runs between them, held as the pieces of one rewrite.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "content/edit/edit_document.h"
#include "content/edit/kept_charge.h"
#include "content/edit/plan_writer.h"
#include "content/edit/reading_keys.h"
#include "content/edit/shared_content.h"
#include "content/edit/text_edits.h"
#include "content/model/content_item.h"
#include "content/model/content_source.h"
#include "pdf/errors.h"

namespace vellumark {

namespace {

/// The key of the runs from `j` to `last` of a plan with a page's edits, within the page: a run
/// alone is named by the first that is alike, a piece of runs by where it lies.
ByteString RunKey(const RewritePlan& plan, size_t j, size_t last, size_t begin, size_t span,
                  const std::vector<TextEdit>& edits) {
  ByteString key;
  AppendBits(key, last == j ? plan.runs[j].same : j);
  AppendBits(key, last == j ? plan.runs[j].same : last);
  for (const TextEdit& edit : edits) {
    if (!TouchesRun(edit, begin, span)) continue;
    AppendBits(key, static_cast<int64_t>(edit.begin) - static_cast<int64_t>(begin));
    AppendBits(key, static_cast<int64_t>(edit.end) - static_cast<int64_t>(begin));
    AppendBits(key, edit.substitute.size());
    key.Append(edit.substitute);
  }
  return key;
}

/// The runs of a plan that a page writes, each from `j` to the `last` that copied stretches join
/// to it, and the stretch before each: as ApplyPlan walks them and Expand after it.
template <typename Visit>
void WalkPlan(const RewritePlan& plan, const Visit& visit) {
  for (size_t j = 0; j < plan.stretches.size(); ++j) {
    size_t last = j;
    if (j < plan.runs.size())
      while (last + 1 < plan.runs.size() && plan.copies[last + 1]) ++last;
    visit(j, j < plan.runs.size() ? std::optional<size_t>(last) : std::nullopt);
    if (j >= plan.runs.size()) break;
    j = last;
  }
}

uint32_t ReadSlot(std::string_view slots, size_t index) {
  uint32_t value = 0;
  std::memcpy(&value, slots.data() + 4 * index, sizeof value);
  return value;
}

/// The pieces that a plan gives one page, gathered into one rewrite as they are written.
class PageRuns {
 public:
  /// The piece already written for `key`, if any.
  std::optional<uint32_t> Find(const ByteString& key) const {
    const auto found = by_key_.find(key);
    if (found == by_key_.end()) return std::nullopt;
    return found->second;
  }
  /// Adds a piece written on its own, and gives its index among the page's; nullopt when the
  /// page's pieces would reach past what 32-bit ends hold.
  std::optional<uint32_t> Add(ByteString key, const ContentRewrite& written) {
    const std::string_view deflated = written.deflated.view();
    if (packed_.size() + deflated.size() > UINT32_MAX || written.size > UINT32_MAX)
      return std::nullopt;
    packed_.Append(deflated);
    ContentRewrite::AppendEnd(packed_.size(), written.size, ends_);
    for (EditFont* font : written.fonts)
      if (std::find(fonts_.begin(), fonts_.end(), font) == fonts_.end()) fonts_.push_back(font);
    by_key_.emplace(std::move(key), pieces_);
    return pieces_++;
  }
  /// Notes that the next run the page writes shows the piece `index`.
  void Show(uint32_t index) {
    slots_.Append(std::string_view(reinterpret_cast<const char*>(&index), sizeof index));
  }
  /// The one part that shows the plan's stretches and the pieces, made now at its size.
  PendingContent::Part Finish(const std::shared_ptr<const RewritePlan>& plan) {
    auto all = std::make_shared<ContentRewrite>();
    all->deflated = CompactString(packed_.view());
    all->ends = CompactString(ends_.view());
    all->fonts = std::move(fonts_);
    all->serial = NewRewriteSerials(std::max<size_t>(pieces_, 1));
    all->plan = plan;
    all->slots = CompactString(slots_.view());
    return {nullptr, std::move(all), PendingContent::kPlanPieces};
  }

 private:
  ByteString packed_;
  ByteString ends_;
  ByteString slots_;
  std::vector<EditFont*> fonts_;
  uint32_t pieces_ = 0;
  HashMap<ByteString, uint32_t> by_key_;
};

}  // namespace

std::vector<PendingContent::Part> PendingContent::Expand(const std::vector<Part>& stored) {
  std::vector<Part> out;
  out.reserve(stored.size());
  for (const Part& part : stored) {
    if (part.piece != kPlanPieces) {
      out.push_back(part);
      continue;
    }
    const RewritePlan& plan = *part.rewrite->plan;
    const std::string_view slots = part.rewrite->slots.view();
    size_t slot = 0;
    WalkPlan(plan, [&](size_t j, std::optional<size_t> last) {
      out.push_back({nullptr, plan.stretches[j]});
      if (last) out.push_back({nullptr, part.rewrite, ReadSlot(slots, slot++)});
    });
  }
  return out;
}

Status PendingContent::ApplyPlan(const std::shared_ptr<const RewritePlan>& shared_plan,
                                 size_t text_start, const std::vector<TextEdit>& edits,
                                 KeptCharge& charge, bool& tree, std::vector<Part>& out) {
  // The page's own runs are the pieces of one rewrite, which one part shows with the stretches
  // between them: a letter of a mail merge holds its dozens of fields in one buffer, and the save
  // writes each piece as a stream of its own.
  const RewritePlan& plan = *shared_plan;
  PageRuns runs;
  Status status;
  WalkPlan(plan, [&](size_t j, std::optional<size_t> last) {
    if (!last || !status.ok() || tree) return;
    const RewritePlan::Run& run = plan.runs[j];
    const size_t begin = text_start + run.offset;
    const size_t span = plan.runs[*last].offset + plan.runs[*last].size - run.offset;
    ByteString key = RunKey(plan, j, *last, begin, span, edits);
    std::optional<uint32_t> index = runs.Find(key);
    if (!index) {
      ByteString joined;
      for (size_t k = j; *last != j && k <= *last; ++k) {
        if (k != j) {
          joined.Append(*plan.copies[k]);
          joined.AppendChar('\n');
        }
        joined.Append(plan.runs[k].bytes);
      }
      ContentSource source;
      source.OpenBytes(*last == j ? run.bytes.view() : joined.view());
      std::shared_ptr<const ContentRewrite> written;
      status = WriteRewrite(source, run.state, edits, begin, {}, charge, tree, written);
      if (!status.ok() || tree) return;
      index = runs.Add(std::move(key), *written);
      if (!index) {
        status = Fail(error::kDecompression, "The page's own text is too large to be written.");
        return;
      }
    }
    runs.Show(*index);
  });
  VM_TRY(status);
  if (tree) return Status::Ok();
  out.push_back(runs.Finish(shared_plan));
  return Status::Ok();
}

}  // namespace vellumark
