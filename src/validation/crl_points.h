#pragma once

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "core/string_list.h"

/// The one walk over the CRL distribution points of a certificate, which the validator (for a
/// verification and for a signer's validation data alike) and the direct check of a certificate
/// share. Every point is asked, in order: a CRL that does not list the certificate settles nothing
/// while another point remains, since the points need not serve the same list and a listing must
/// never be outvoted by a list that lacks it. A certificate names as many points as it likes, so
/// only the first kMaxPoints are asked; the others are not, and each counts as a point that failed.
namespace vellumark::CrlPoints {

/// The points asked for one certificate: each may cost a download.
inline constexpr size_t kMaxPoints = 2;

/// Asks one point, giving its chain_detail bits: 0 for a current CRL that covers the certificate
/// and does not list it.
using AskPoint = std::function<Status(std::string_view url, int& details)>;
/// Told once of the points past kMaxPoints, the first of them and how many there are, and gives
/// the bits that each of them counts with: those of a point that could not be reached, unless
/// nothing would have been downloaded for them anyway.
using SkipPoints = std::function<Status(std::string_view first_url, size_t count, int& details)>;

/// The bits of each point, in order, are appended to `answers`. An error of `ask` or `skip` ends
/// the walk with it.
Status Walk(const StringArray& urls, const AskPoint& ask, const SkipPoints& skip,
            std::vector<int>& answers);

/// What the points say together. When every point must answer, the bits of all of them; otherwise
/// revoked when any lists the certificate, clean when any is clean, and else the bits of all the
/// failures.
int Combine(std::span<const int> answers, bool require_all);

/// Why the points past kMaxPoints were not asked.
ByteString SkipReason(std::string_view first_url, size_t count);

}  // namespace vellumark::CrlPoints
