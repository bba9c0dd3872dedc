#include "validation/crl_points.h"

#include <algorithm>

#include "validation/validation_types.h"

namespace vellumark::CrlPoints {

Status Walk(const StringArray& urls, const AskPoint& ask, const SkipPoints& skip,
            std::vector<int>& answers) {
  size_t asked = 0;
  for (const std::string_view url : urls) {
    if (asked == kMaxPoints) break;
    ++asked;
    int details = 0;
    VM_TRY(ask(url, details));
    answers.push_back(details);
  }
  if (asked == urls.size()) return Status::Ok();
  int details = chain_detail::kRevocationCheckFailure | chain_detail::kRevocationUnavailable;
  VM_TRY(skip(urls.GetItem(static_cast<int64_t>(asked)), urls.size() - asked, details));
  answers.insert(answers.end(), urls.size() - asked, details);
  return Status::Ok();
}

int Combine(std::span<const int> answers, bool require_all) {
  int all = 0;
  for (const int details : answers) all |= details;
  if (require_all) return all;
  if (all & chain_detail::kRevoked) return chain_detail::kRevoked;
  return std::ranges::find(answers, 0) != answers.end() ? 0 : all;
}

ByteString SkipReason(std::string_view first_url, size_t count) {
  return Concat("The CRL endpoints from ", first_url, " on (", count,
                count == 1 ? " endpoint" : " endpoints", ") were not asked: no more than ",
                kMaxPoints, " are asked for a certificate.");
}

}  // namespace vellumark::CrlPoints
