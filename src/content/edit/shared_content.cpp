#include "content/edit/shared_content.h"

namespace vellumark {

void SharedContent::StartCall(const PdfHelpers::InflateBudget& budget) {
  if (budget.operation() == operation_) return;
  Clear();
  operation_ = budget.operation();
}

void SharedContent::Clear() {
  readings_.clear();
  depths_.clear();
  rewrites_.clear();
  plans_.clear();
  replacements_.clear();
  hold_.reset();
}

const SharedContent::Replacement* SharedContent::FindReplacement(std::string_view key) const {
  const auto found = replacements_.find(ByteString(key));
  return found == replacements_.end() ? nullptr : &found->second;
}

void SharedContent::KeepReplacement(ByteString key, Replacement replacement) {
  replacements_.insert_or_assign(std::move(key), std::move(replacement));
}

const SharedContent::Reading* SharedContent::FindReading(std::string_view key) const {
  const auto found = readings_.find(ByteString(key));
  return found == readings_.end() ? nullptr : &found->second;
}

void SharedContent::KeepReading(ByteString key, Reading reading,
                                PdfHelpers::InflateBudget& budget) {
  const size_t size =
      key.size() + reading.text.size() + reading.events.size() * sizeof(Reading::Event);
  if (size > budget.SharedRoom()) return;
  if (!hold_) hold_.emplace(budget);
  if (!hold_->Add(size, nullptr).ok()) return;
  readings_.insert_or_assign(std::move(key), std::move(reading));
}

const SharedContent::Depth* SharedContent::FindDepth(std::string_view key) const {
  const auto found = depths_.find(ByteString(key));
  return found == depths_.end() ? nullptr : &found->second;
}

void SharedContent::KeepDepth(ByteString key, Depth depth, PdfHelpers::InflateBudget& budget) {
  const size_t size = key.size() + depth.end.Key().size() + sizeof depth;
  if (size > budget.SharedRoom()) return;
  if (!hold_) hold_.emplace(budget);
  if (!hold_->Add(size, nullptr).ok()) return;
  depths_.insert_or_assign(std::move(key), std::move(depth));
}

std::shared_ptr<const ContentRewrite> SharedContent::FindRewrite(std::string_view key) const {
  const auto found = rewrites_.find(ByteString(key));
  return found == rewrites_.end() ? nullptr : found->second;
}

void SharedContent::KeepRewrite(ByteString key, std::shared_ptr<const ContentRewrite> rewrite) {
  rewrites_.insert_or_assign(std::move(key), std::move(rewrite));
}

std::shared_ptr<const RewritePlan> SharedContent::FindPlan(std::string_view key, bool& seen) const {
  const auto found = plans_.find(ByteString(key));
  seen = found != plans_.end();
  return seen ? found->second : nullptr;
}

void SharedContent::KeepPlan(ByteString key, std::shared_ptr<const RewritePlan> plan) {
  plans_.insert_or_assign(std::move(key), std::move(plan));
}

}  // namespace vellumark
