#include "content/edit/shared_content.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "crypto/hash/sha.h"

namespace vellumark {

uint64_t NewRewriteSerial() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void SharedContent::StartCall(const PdfHelpers::InflateBudget& budget) {
  if (budget.operation() == operation_) return;
  EndCall();
  operation_ = budget.operation();
}

void SharedContent::EndCall() {
  readings_.clear();
  replacements_.clear();
  hold_.reset();
}

void SharedContent::Clear() {
  EndCall();
  rewrites_.clear();
  plans_.clear();
  kept_since_sweep_ = 0;
  left_by_sweep_ = 0;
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

ByteString SharedContent::Digest(std::string_view key) {
  Sha256 digest;
  digest.Update(key);
  std::array<uint8_t, 32> value{};
  digest.Final(value);
  return ByteString(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
}

bool SharedContent::Held(const KeptPlan& kept) {
  if (!kept.written.expired()) return true;
  // A page that shows a stretch holds it beside the plan.
  return kept.plan && std::any_of(kept.plan->stretches.begin(), kept.plan->stretches.end(),
                                  [](const std::shared_ptr<const ContentRewrite>& stretch) {
                                    return stretch.use_count() > 1;
                                  });
}

void SharedContent::KeptOne() {
  if (++kept_since_sweep_ <= std::max<size_t>(left_by_sweep_, 64)) return;
  std::erase_if(rewrites_, [](const auto& entry) { return entry.second.expired(); });
  std::erase_if(plans_, [](const auto& entry) { return !Held(entry.second); });
  kept_since_sweep_ = 0;
  left_by_sweep_ = rewrites_.size() + plans_.size();
}

std::shared_ptr<const ContentRewrite> SharedContent::FindRewrite(std::string_view key) const {
  const auto found = rewrites_.find(Digest(key));
  return found == rewrites_.end() ? nullptr : found->second.lock();
}

void SharedContent::KeepRewrite(ByteString key, std::shared_ptr<const ContentRewrite> rewrite) {
  rewrites_.insert_or_assign(Digest(key), rewrite);
  KeptOne();
}

std::shared_ptr<const RewritePlan> SharedContent::FindPlan(std::string_view key, bool& seen) const {
  const auto found = plans_.find(Digest(key));
  seen = found != plans_.end() && Held(found->second);
  return seen ? found->second.plan : nullptr;
}

void SharedContent::KeepPlan(ByteString key, std::shared_ptr<const RewritePlan> plan) {
  plans_[Digest(key)].plan = std::move(plan);
  KeptOne();
}

void SharedContent::NotePlaces(ByteString key,
                               const std::shared_ptr<const ContentRewrite>& written) {
  KeptPlan& kept = plans_[Digest(key)];
  if (kept.written.expired()) kept.written = written;
  KeptOne();
}

}  // namespace vellumark
