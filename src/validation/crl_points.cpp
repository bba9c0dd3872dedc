#include "validation/crl_points.h"

#include <algorithm>

#include "core/string_util.h"
#include "validation/validation_types.h"

namespace vellumark::CrlPoints {
namespace {

/// The points beyond the bound that a text names; a hostile certificate may name thousands.
constexpr size_t kNamed = 8;

constexpr int kUnreachable =
    chain_detail::kRevocationCheckFailure | chain_detail::kRevocationUnavailable;

}  // namespace

bool IsFetchable(std::string_view url) {
  return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://");
}

Status Walk(const StringArray& urls, const Steps& steps, std::vector<int>& answers) {
  size_t asked = 0;
  std::vector<std::string_view> beyond;
  for (const std::string_view url : urls) {
    if (!IsFetchable(url)) {
      VM_TRY(steps.pass_over(url));
      answers.push_back(kUnreachable);
    } else if (asked == kMaxPoints) {
      beyond.push_back(url);
      answers.push_back(kUnreachable | kNotAsked);
    } else {
      ++asked;
      int details = 0;
      VM_TRY(steps.ask(url, details));
      answers.push_back(details);
    }
  }
  return beyond.empty() ? Status::Ok() : steps.beyond_bound(beyond);
}

bool AnyNotAsked(std::span<const int> answers) {
  return std::ranges::any_of(answers, [](int details) { return (details & kNotAsked) != 0; });
}

int Combine(std::span<const int> answers, bool require_all) {
  int all = 0;
  for (const int details : answers) all |= details & ~kNotAsked;
  if (require_all) return all;
  if (all & chain_detail::kRevoked) return chain_detail::kRevoked;
  const bool is_clean = !AnyNotAsked(answers) && std::ranges::find(answers, 0) != answers.end();
  return is_clean ? 0 : all;
}

ByteString BeyondBoundText(std::span<const std::string_view> urls) {
  ByteString text(urls.size() == 1 ? "CRL endpoint " : "CRL endpoints ");
  for (size_t i = 0; i < urls.size() && i < kNamed; ++i) {
    if (i > 0) text.Append(", ");
    text.Append(urls[i]);
  }
  if (urls.size() > kNamed) text.Append(Concat(" and ", urls.size() - kNamed, " more"));
  text.Append(Concat(urls.size() == 1 ? " was" : " were", " not asked: no more than ", kMaxPoints,
                     " endpoints are asked for a certificate."));
  return text;
}

ByteString PassedOverText(std::string_view url) {
  return Concat("Skipping the CRL endpoint ", url, ": only http and https endpoints are fetched.");
}

}  // namespace vellumark::CrlPoints
