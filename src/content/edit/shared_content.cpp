#include "content/edit/shared_content.h"

#include <algorithm>

namespace vellumark {

void SharedContent::StartCall(const PdfHelpers::InflateBudget& budget) {
  if (budget.operation() == operation_) return;
  Clear();
  operation_ = budget.operation();
}

void SharedContent::Clear() {
  readings_.clear();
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

size_t SharedContent::Reading::KeptSize() const {
  return sizeof(Reading) + text.capacity() + events.capacity() * sizeof(Event) + end.carry.size() +
         end.open.size() * sizeof(ContentState::Group) +
         end.saved.size() * sizeof(std::optional<ContentState::Font>);
}

void SharedContent::Reading::KeepSummary() {
  whole = false;
  events = {};
  text.Clear();
}

const SharedContent::Reading* SharedContent::FindReading(std::string_view key) const {
  const auto found = readings_.find(ByteString(key));
  return found == readings_.end() ? nullptr : &found->second.reading;
}

size_t SharedContent::Room(const PdfHelpers::InflateBudget& budget) const {
  const size_t half = budget.memory_bound() / 2;
  const size_t held = hold_ ? hold_->held() : 0;
  return std::min(budget.SharedRoom(), half - std::min(held, half));
}

void SharedContent::KeepReading(ByteString key, Reading reading,
                                PdfHelpers::InflateBudget& budget) {
  if (readings_.contains(key)) return;
  if (key.size() + reading.KeptSize() > Room(budget)) reading.KeepSummary();
  // A summary is some bytes, which the pages after the first cannot go without.
  const size_t size = key.size() + reading.KeptSize();
  if (size > budget.SharedRoom()) return;
  if (!hold_) hold_.emplace(budget);
  if (!hold_->Add(size, nullptr).ok()) return;
  readings_.insert_or_assign(std::move(key), Kept{std::move(reading), std::nullopt});
}

const SharedContent::Answered* SharedContent::FindAnswered(std::string_view key) const {
  const auto found = readings_.find(ByteString(key));
  return found == readings_.end() || !found->second.answered ? nullptr : &*found->second.answered;
}

void SharedContent::NoteAnswered(std::string_view key, const Answered& answered) {
  const auto found = readings_.find(ByteString(key));
  if (found != readings_.end()) found->second.answered = answered;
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
