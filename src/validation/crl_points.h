#pragma once

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "core/string_list.h"
#include "validation/crl/certificate_revocation_list.h"

/// The one walk over the CRL distribution points of a certificate, which the validator (for a
/// verification and for a signer's validation data alike) and the direct check of a certificate
/// share. Every point is asked, in order: a CRL that does not list the certificate settles nothing
/// while another point remains, since the points need not serve the same list and a listing must
/// never be outvoted by a list that lacks it.
///
/// Only http and https points can be fetched here; the others (ldap, file) are passed over, count
/// as points that could not be reached and take no place among the points asked. A certificate
/// names as many points as it likes, so only the first kMaxPoints fetchable ones are asked. A point
/// that was not asked, past that bound or because the operation's budget ran out, might have
/// listed the certificate: it never lets the certificate read as not revoked.
namespace vellumark::CrlPoints {

/// The fetchable points asked for one certificate, each a download. Real certificates name one to
/// three; the bound holds a hostile one to a few requests of the operation's budget.
inline constexpr size_t kMaxPoints = 8;

/// Beside the chain_detail bits of a point's answer: the point was not asked. Combine takes it out.
inline constexpr int kNotAsked = 1 << 30;

/// What one point answered.
struct Answer {
  /// The chain_detail bits, with kNotAsked: 0 for a current CRL that covers the certificate and
  /// does not list it.
  int details = 0;
  /// Of an answer 0, the reasons for which its CRL covers the certificate. The certificate is not
  /// revoked only where the CRLs that answered 0 cover all reasons (RFC 5280 section 6.3.3 (d)).
  uint16_t reasons = CertificateRevocationList::kAllReasons;
};

/// What the walk does at each kind of point. An error of any step ends the walk with it.
struct Steps {
  /// Asks a fetchable point within the bound, giving its answer, with kNotAsked when the
  /// operation's budget kept the request from being made.
  std::function<Status(std::string_view url, Answer& answer)> ask;
  /// Told once, in order, of the points that cannot be fetched here, and then of the fetchable
  /// points past kMaxPoints. Their bits, the same for each, come set to those of a point that could
  /// not be reached, or that was not asked; a CRL at hand, which answers every point alike, may
  /// answer for them instead.
  std::function<Status(std::span<const std::string_view> urls, Answer& answer)> pass_over;
  std::function<Status(std::span<const std::string_view> urls, Answer& answer)> beyond_bound;
};
/// Whether a point can be fetched here: an http or https URL.
bool IsFetchable(std::string_view url);

/// Asks the points in order, then tells of the others, appending the answer of each to `answers`.
Status Walk(const StringArray& urls, const Steps& steps, std::vector<Answer>& answers);

/// Whether some point was not asked.
bool AnyNotAsked(std::span<const Answer> answers);
/// Whether the points that answered 0 cover only some reasons, or none.
bool LacksReasons(std::span<const Answer> answers);

/// What the points say together. When every point must answer, the bits of all of them, or those
/// of a point that could not be reached when the clean ones lack a reason. Otherwise revoked when
/// any lists the certificate; short of that clean when every point was asked and the clean ones
/// cover all reasons; else the bits of all the failures, or again those of an unreachable point.
int Combine(std::span<const Answer> answers, bool require_all);

/// "the CRLs ... cover only some reasons ...", for "Revocation could not be established" to lead.
inline constexpr std::string_view kSomeReasonsText =
    "the CRLs that were read cover only some of the reasons for revocation.";

/// "CRL endpoint URL was not asked: ...", naming the points past the bound, for "The " or
/// "the " to begin.
ByteString BeyondBoundText(std::span<const std::string_view> urls);

/// "Skipping the CRL endpoint URL: ...", naming the points passed over.
ByteString PassedOverText(std::span<const std::string_view> urls);

}  // namespace vellumark::CrlPoints
