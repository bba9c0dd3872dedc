/*
 * Remembers what was learnt of a content stream, so that later pages that show it can skip the
 * work. Each Find method gives null until something is kept under its key. Results of one call lie
 * in maps that EndCall empties together, and the readings, depths and selections among them are
 * charged to the one hold_. Rewrites and plans outlast the call: they lie under digests, and
 * KeptOne sweeps out those that nothing outside holds. The ContentRewrite methods find single
 * pieces in one deflated buffer.
 */
#include "content/edit/shared_content.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "crypto/hash/sha.h"

namespace vellumark {

namespace {
// The last serial given out. It starts at 0, so the first one given is 1.
std::atomic<uint64_t> last_serial{0};

// The bytes are copied out because a string view promises no alignment for a 32-bit number.
uint32_t ReadEnd(std::string_view ends, size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, ends.data() + at, sizeof value);
  return value;
}
}  // namespace

uint64_t NewRewriteSerial() { return NewRewriteSerials(1); }

uint64_t NewRewriteSerials(size_t count) {
  // fetch_add returns the value before the addition: from 5, a count of 3 returns 6 and takes 6 to
  // 8. Relaxed order is enough, since only the number has to be unique.
  return last_serial.fetch_add(count, std::memory_order_relaxed) + 1;
}

std::string_view ContentRewrite::Deflated(uint32_t piece) const {
  const std::string_view all = deflated.view();
  if (ends.empty()) return all;
  // A piece begins where the one before it ended. With ends of 40 and 65, piece 1 reads 40 at byte
  // 0 and 65 at byte 8, and so takes 25 bytes. The piece must be below PieceCount.
  const size_t begin = piece == 0 ? 0 : ReadEnd(ends.view(), 8 * (piece - 1));
  return all.substr(begin, ReadEnd(ends.view(), 8 * piece) - begin);
}

size_t ContentRewrite::Size(uint32_t piece) const {
  return ends.empty() ? size : ReadEnd(ends.view(), 8 * piece + 4);
}

// Must be called once a piece, in their order, since a piece is found by its place in `ends`. Both
// numbers have to fit in 32 bits.
void ContentRewrite::AppendEnd(size_t deflated_end, size_t size, ByteString& ends) {
  const uint32_t values[2] = {static_cast<uint32_t>(deflated_end), static_cast<uint32_t>(size)};
  ends.Append(std::string_view(reinterpret_cast<const char*>(values), sizeof values));
}

void SharedContent::StartCall(const PdfHelpers::InflateBudget& budget) {
  // Another start within the same operation keeps what it has learnt so far.
  if (budget.operation() == operation_) return;
  EndCall();
  operation_ = budget.operation();
}

void SharedContent::EndCall() {
  readings_.clear();
  depths_.clear();
  selections_.clear();
  replacements_.clear();
  pattern_.Clear();
  // Matches and groups are keyed by the address of a reading, so they must go with the readings: a
  // later reading may lie at the same address.
  matches_.clear();
  groups_.clear();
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

size_t SharedContent::Reading::KeptSize() const {
  return sizeof(Reading) + text.capacity() + events.capacity() * sizeof(Event) + end.carry.size() +
         end.open.size() * sizeof(ContentState::Group) +
         end.saved.runs().size() * sizeof(ContentState::SavedFonts::Run);
}

void SharedContent::Reading::KeepSummary() {
  whole = false;
  events = {};
  text.Clear();
}

// The reading must be whole, as a summary has no text to search. The pattern must not be empty,
// since the search moves on by its length.
const SharedContent::Matches& SharedContent::MatchesIn(const Reading& reading,
                                                       std::string_view pattern, size_t entry) {
  // The keys of the matches leave the pattern out, so another pattern empties the map.
  if (pattern_.view() != pattern) {
    matches_.clear();
    pattern_.Assign(pattern);
  }
  ByteString key;
  for (const uintptr_t bits : {reinterpret_cast<uintptr_t>(&reading), uintptr_t{entry}})
    key.Append(std::string_view(reinterpret_cast<const char*>(&bits), sizeof bits));
  const auto [found, made] = matches_.try_emplace(std::move(key));
  if (!made) return found->second;
  Matches& matches = found->second;
  matches.end = entry;
  const std::string_view text = reading.text.view();
  // In "abcabcab", "abc" from entry 0 is found at 0 and 3: the count is 2 and the end 6. Without a
  // match the end stays at the entry.
  for (size_t at = text.find(pattern, entry); at != std::string_view::npos;
       at = text.find(pattern, at + pattern.size())) {
    ++matches.count;
    matches.end = at + pattern.size();
  }
  return matches;
}

// Needs the events, so the reading must be whole. A close, a group opened, a run of 5 bytes and a
// text object opened give one close and two opens, at offsets 0 and 5.
const SharedContent::Groups& SharedContent::GroupsOf(const Reading& reading) {
  const auto [found, made] = groups_.try_emplace(&reading);
  if (!made) return found->second;
  Groups& groups = found->second;
  size_t at = 0;
  for (const auto& event : reading.events) {
    switch (event.step) {
      case Reading::Step::kOpenTextObject:
      case Reading::Step::kOpenGroup:
        groups.opens.push_back({event.step == Reading::Step::kOpenTextObject, at});
        break;
      case Reading::Step::kClose:
        // With nothing left open by this stream, the close belongs to a group opened before it.
        if (groups.opens.empty()) {
          ++groups.closes;
        } else {
          groups.opens.pop_back();
        }
        break;
      case Reading::Step::kRun:
        at += event.size;
        break;
    }
  }
  return groups;
}

const SharedContent::Reading* SharedContent::FindReading(std::string_view key) const {
  const auto found = readings_.find(ByteString(key));
  return found == readings_.end() ? nullptr : &found->second.reading;
}

size_t SharedContent::Room(const PdfHelpers::InflateBudget& budget) const {
  const size_t half = budget.memory_bound() / 2;
  const size_t held = hold_ ? hold_->held() : 0;
  // The inner minimum keeps the subtraction from wrapping: with half at 50 and 60 held, the room
  // is 0. Depths and selections count as held too.
  return std::min(budget.SharedRoom(), half - std::min(held, half));
}

void SharedContent::KeepReading(ByteString key, Reading reading,
                                PdfHelpers::InflateBudget& budget) {
  // The first reading stays, along with its noted answer, and its size is not charged twice.
  if (readings_.contains(key)) return;
  if (key.size() + reading.KeptSize() > Room(budget)) reading.KeepSummary();
  // A summary is some bytes, which the pages after the first cannot go without.
  const size_t size = key.size() + reading.KeptSize();
  // A summary is weighed against SharedRoom alone, so it may be kept where Room has nothing left.
  if (size > budget.SharedRoom()) return;
  if (!hold_) hold_.emplace(budget);
  // The size is charged before the reading goes in, so a refused charge leaves the map as it was.
  if (!hold_->Add(size, nullptr).ok()) return;
  readings_.insert_or_assign(std::move(key), Kept{std::move(reading), std::nullopt});
}

const SharedContent::Answered* SharedContent::FindAnswered(std::string_view key) const {
  const auto found = readings_.find(ByteString(key));
  return found == readings_.end() || !found->second.answered ? nullptr : &*found->second.answered;
}

// A later note replaces an earlier one, such as that of a call that only measured.
void SharedContent::NoteAnswered(std::string_view key, const Answered& answered) {
  const auto found = readings_.find(ByteString(key));
  if (found != readings_.end()) found->second.answered = answered;
}

// The key itself is not kept for comparison: equal digests count as equal keys.
SharedContent::KeyDigest SharedContent::Digest(std::string_view key) {
  Sha256 digest;
  digest.Update(key);
  KeyDigest value{};
  digest.Final(value);
  return value;
}

// The map's own reference to a plan counts as one, and so does the plan's reference to each
// stretch. Only a count above one shows another holder.
bool SharedContent::Held(const KeptPlan& kept) {
  if (!kept.written.expired()) return true;
  // A page that took pieces from the plan holds it in their rewrite.
  if (kept.plan && kept.plan.use_count() > 1) return true;
  // A page that shows a stretch holds it beside the plan.
  return kept.plan && std::any_of(kept.plan->stretches.begin(), kept.plan->stretches.end(),
                                  [](const std::shared_ptr<const ContentRewrite>& stretch) {
                                    return stretch.use_count() > 1;
                                  });
}

void SharedContent::KeptOne() {
  // After a sweep that leaves 200 entries, the next comes with the 201st one kept; while few are
  // left, with the 65th.
  if (++kept_since_sweep_ <= std::max<size_t>(left_by_sweep_, 64)) return;
  std::erase_if(rewrites_, [](const auto& entry) { return entry.second.expired(); });
  std::erase_if(plans_, [](const auto& entry) { return !Held(entry.second); });
  kept_since_sweep_ = 0;
  left_by_sweep_ = rewrites_.size() + plans_.size();
}

const FontSelections* SharedContent::FindSelections(std::string_view place) const {
  const auto found = selections_.find(ByteString(place));
  return found == selections_.end() ? nullptr : &found->second;
}

void SharedContent::KeepSelections(ByteString place, FontSelections selections,
                                   PdfHelpers::InflateBudget& budget) {
  if (selections.overflowed() || selections_.contains(place)) return;
  const size_t size = place.size() + selections.MemoryUse();
  if (size > budget.SharedRoom()) return;
  if (!hold_) hold_.emplace(budget);
  if (!hold_->Add(size, nullptr).ok()) return;
  selections_.insert_or_assign(std::move(place), std::move(selections));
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
  const auto found = rewrites_.find(Digest(key));
  // An entry can outlive its rewrite until the next sweep; lock then gives null, as for an unknown
  // key.
  return found == rewrites_.end() ? nullptr : found->second.lock();
}

void SharedContent::KeepRewrite(ByteString key, std::shared_ptr<const ContentRewrite> rewrite) {
  rewrites_.insert_or_assign(Digest(key), rewrite);
  KeptOne();
}

std::shared_ptr<const RewritePlan> SharedContent::FindPlan(std::string_view key, bool& seen) const {
  const auto found = plans_.find(Digest(key));
  // An entry that nothing holds counts as not seen, even before a sweep removes it. Where only
  // places are noted, `seen` is true and the plan null.
  seen = found != plans_.end() && Held(found->second);
  return seen ? found->second.plan : nullptr;
}

void SharedContent::KeepPlan(ByteString key, std::shared_ptr<const RewritePlan> plan) {
  // Only the plan is set, so a rewrite noted for the same places stays. The caller should hold the
  // plan itself, as the sweep below may drop one that nothing else holds.
  plans_[Digest(key)].plan = std::move(plan);
  KeptOne();
}

void SharedContent::NotePlaces(ByteString key,
                               const std::shared_ptr<const ContentRewrite>& written) {
  KeptPlan& kept = plans_[Digest(key)];
  // A new entry's empty weak pointer counts as expired, so the first note sets it. A living
  // rewrite is not replaced.
  if (kept.written.expired()) kept.written = written;
  KeptOne();
}

}  // namespace vellumark
