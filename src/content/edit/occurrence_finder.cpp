#include "content/edit/occurrence_finder.h"

#include <algorithm>

namespace vellumark {

Status OccurrenceFinder::Take(const SharedContent::Reading& reading, SharedContent& shared,
                              PartStart& start, bool& taken) {
  taken = false;
  const std::string_view text = reading.text.view();
  const size_t reach = pattern_.size() - 1;
  // An occurrence begun before ends within the pattern's length: a shorter text that it could
  // pass over is replayed.
  if (text.size() < reach) return Status::Ok();
  const size_t begin = length_;
  tail_.Append(text.substr(0, reach));
  const size_t found = tail_.view().find(pattern_, std::max(search_, tail_start_) - tail_start_);
  if (found != std::string_view::npos && tail_start_ + found < begin)
    VM_TRY(Note(tail_start_ + found));
  // Those inside follow from where the search enters the text, as often as the reading is
  // shown.
  const size_t entry = std::max(search_, begin) - begin;
  const SharedContent::Matches& matches = shared.MatchesIn(reading, pattern_, entry);
  const SharedContent::Groups& groups = shared.GroupsOf(reading);
  for (size_t i = 0; i < groups.closes && object_starts_.size() > 1; ++i) object_starts_.pop_back();
  for (const auto& open : groups.opens)
    object_starts_.push_back(open.text_object ? begin + open.offset : object_starts_.back());
  length_ = begin + text.size();
  search_ = std::max(search_, begin + matches.end);
  // What an occurrence that the next stream ends may begin with.
  const size_t keep_from = std::max(search_, length_ - reach);
  tail_.Clear();
  tail_.Append(text.substr(keep_from - begin));
  tail_start_ = keep_from;
  runs_.clear();
  runs_.push_back({begin, object_starts_.back()});
  start.taken = &reading;
  start.matches = matches.count;
  taken = true;
  return Status::Ok();
}

Status AddTakenEdits(const UniformReplacement& uniform, const std::vector<PartStart>& starts,
                     size_t first, size_t last, size_t beside, KeptCharge& charge,
                     std::vector<TextEdit>& edits) {
  const size_t given = edits.size();
  size_t total = given;
  for (size_t i = first; i < last; ++i) total += starts[i].taken ? starts[i].matches : 0;
  if (total == given) return Status::Ok();
  const size_t each = sizeof(TextEdit) + uniform.substitute.size();
  VM_TRY(charge.Charge(total * each));
  VM_TRY(charge.Hold(beside + total * each));
  edits.reserve(total);
  const std::string_view pattern = uniform.pattern;
  for (size_t i = first; i < last; ++i) {
    const PartStart& start = starts[i];
    if (!start.taken || start.matches == 0) continue;
    // The search enters the part past an occurrence that crosses into it.
    size_t entry = 0;
    for (size_t j = 0; j < given; ++j)
      if (edits[j].begin < start.text_start && edits[j].end > start.text_start)
        entry = edits[j].end - start.text_start;
    const std::string_view text = start.taken->text.view();
    for (size_t at = text.find(pattern, entry); at != std::string_view::npos;
         at = text.find(pattern, at + pattern.size()))
      edits.push_back({start.text_start + at, start.text_start + at + pattern.size(),
                       ShortString(uniform.substitute)});
  }
  std::inplace_merge(edits.begin(), edits.begin() + static_cast<std::ptrdiff_t>(given), edits.end(),
                     [](const TextEdit& a, const TextEdit& b) { return a.begin < b.begin; });
  return Status::Ok();
}

}  // namespace vellumark
