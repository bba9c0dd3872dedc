/*
 * Turns the CRL endpoints of a certificate into answers and folds these into one result. Walk asks
 * the fetchable points in order up to a bound, then hands the others in two groups to their own
 * steps. Combine and its helpers read the collected answers, where details of 0 mark a clean one
 * whose reasons count towards full coverage.
 */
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

/// The first kNamed of the points, and how many more.
ByteString Names(std::span<const std::string_view> urls) {
  ByteString text;
  for (size_t i = 0; i < urls.size() && i < kNamed; ++i) {
    if (i > 0) text.Append(", ");
    text.Append(urls[i]);
  }
  // Ten points give eight names and " and 2 more".
  if (urls.size() > kNamed) text.Append(Concat(" and ", urls.size() - kNamed, " more"));
  return text;
}

}  // namespace

bool IsFetchable(std::string_view url) {
  return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://");
}

Status Walk(const StringArray& urls, const Steps& steps, std::vector<Answer>& answers) {
  std::vector<std::string_view> passed_over, beyond;
  size_t asked = 0;
  for (const std::string_view url : urls) {
    if (!IsFetchable(url)) {
      // Such a point does not use up the bound of kMaxPoints.
      passed_over.push_back(url);
    } else if (asked == kMaxPoints) {
      beyond.push_back(url);
    } else {
      ++asked;
      Answer answer;
      VM_TRY(steps.ask(url, answer));
      answers.push_back(answer);
    }
  }
  // Runs the step once for the whole group but enters its answer once for each point, so three
  // points add three equal answers. The details are preset to failure, and the step may overwrite
  // them.
  const auto tell = [&](const auto& step, std::span<const std::string_view> points, int details) {
    if (points.empty()) return Status::Ok();
    Answer answer{details};
    VM_TRY(step(points, answer));
    answers.insert(answers.end(), points.size(), answer);
    return Status::Ok();
  };
  VM_TRY(tell(steps.pass_over, passed_over, kUnreachable));
  return tell(steps.beyond_bound, beyond, kUnreachable | kNotAsked);
}

bool AnyNotAsked(std::span<const Answer> answers) {
  return std::ranges::any_of(
      answers, [](const Answer& answer) { return (answer.details & kNotAsked) != 0; });
}

bool LacksReasons(std::span<const Answer> answers) {
  uint16_t reasons = 0;
  for (const Answer& answer : answers) {
    // Only clean answers add reasons, so CRLs that split the reasons between them can be complete
    // together.
    if (answer.details == 0) reasons |= answer.reasons;
  }
  return reasons != CertificateRevocationList::kAllReasons;
}

int Combine(std::span<const Answer> answers, bool require_all) {
  if (answers.empty()) return 0;
  int all = 0;
  // kNotAsked stays internal: it is masked out here and read through AnyNotAsked instead.
  for (const Answer& answer : answers) all |= answer.details & ~kNotAsked;
  // Clean CRLs that lack a reason leave the revocation as unknown as a point that did not answer.
  const int unknown = all != 0 ? all : kUnreachable;
  if (require_all) return LacksReasons(answers) ? unknown : all;
  if (all & chain_detail::kRevoked) return chain_detail::kRevoked;
  // One clean answer with all reasons outweighs another point's failure and gives 0, where
  // require_all returns the failure bits. A point that was not asked prevents this.
  const bool is_clean = !AnyNotAsked(answers) && !LacksReasons(answers);
  return is_clean ? 0 : unknown;
}

ByteString BeyondBoundText(std::span<const std::string_view> urls) {
  return Concat(urls.size() == 1 ? "CRL endpoint " : "CRL endpoints ", Names(urls),
                urls.size() == 1 ? " was" : " were", " not asked: no more than ", kMaxPoints,
                " endpoints are asked for a certificate.");
}

ByteString PassedOverText(std::span<const std::string_view> urls) {
  return Concat("Skipping the ", urls.size() == 1 ? "CRL endpoint " : "CRL endpoints ", Names(urls),
                ": only http and https endpoints are fetched.");
}

}  // namespace vellumark::CrlPoints
