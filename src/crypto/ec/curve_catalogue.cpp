/*
 * Translates between curve ids, names, object identifiers, sizes and the index under which
 * CurveParams keeps a curve's numbers. One constant table holds it all, and a row's position is
 * its CurveId. Lookups by id read the row directly through CurveOf, while the reverse lookups scan
 * the rows through FindCurve and give kUnknown when none matches.
 */
#include "core/string_util.h"
#include "crypto/ec/ec_key.h"

namespace vellumark {
namespace {

// kRawKey marks the rows that share an index with another row: ed25519 and x25519 both have 3,
// ed448 and x448 both have 4.
enum class Family { kNone, kSec, kBrainpool, kRawKey };

struct NamedCurve {
  std::string_view name;
  std::string_view oid;
  int size;
  int index;
  Family family;
  std::string_view alias;
};

// Stands in for ids outside the table. Its index of -1 is not among the shared ones, and its
// family makes both IsSecCurve and IsBrainpool false.
constexpr NamedCurve kUnknownCurve = {"", "", -1, -1, Family::kNone};

/// In the order of CurveId.
constexpr NamedCurve kCurves[kCurveCount] = {
    {"secp256r1", "1.2.840.10045.3.1.7", 32, 0, Family::kSec, "nistp256"},
    {"secp384r1", "1.3.132.0.34", 48, 1, Family::kSec, "nistp384"},
    {"secp521r1", "1.3.132.0.35", 66, 2, Family::kSec, "nistp521"},
    {"ed25519", "1.3.101.112", 32, 3, Family::kRawKey},
    {"ed448", "1.3.101.113", 57, 4, Family::kRawKey},
    {"x25519", "1.3.101.110", 32, 3, Family::kRawKey},
    {"x448", "1.3.101.111", 56, 4, Family::kRawKey},
    {"secp160k1", "1.3.132.0.9", 20, 7, Family::kSec},
    {"secp192k1", "1.3.132.0.31", 24, 10, Family::kSec},
    {"secp224k1", "1.3.132.0.32", 28, 12, Family::kSec},
    {"secp256k1", "1.3.132.0.10", 32, 14, Family::kSec},
    {"brainpoolp160r1", "1.3.36.3.3.2.8.1.1.1", 20, 64, Family::kBrainpool},
    {"brainpoolp192r1", "1.3.36.3.3.2.8.1.1.3", 24, 66, Family::kBrainpool},
    {"brainpoolp224r1", "1.3.36.3.3.2.8.1.1.5", 28, 68, Family::kBrainpool},
    {"brainpoolp256r1", "1.3.36.3.3.2.8.1.1.7", 32, 70, Family::kBrainpool},
    {"brainpoolp320r1", "1.3.36.3.3.2.8.1.1.9", 40, 72, Family::kBrainpool},
    {"brainpoolp384r1", "1.3.36.3.3.2.8.1.1.11", 48, 74, Family::kBrainpool},
    {"brainpoolp512r1", "1.3.36.3.3.2.8.1.1.13", 64, 76, Family::kBrainpool},
    {"brainpoolp160t1", "1.3.36.3.3.2.8.1.1.2", 20, 65, Family::kBrainpool},
    {"brainpoolp192t1", "1.3.36.3.3.2.8.1.1.4", 24, 67, Family::kBrainpool},
    {"brainpoolp224t1", "1.3.36.3.3.2.8.1.1.6", 28, 69, Family::kBrainpool},
    {"brainpoolp256t1", "1.3.36.3.3.2.8.1.1.8", 32, 71, Family::kBrainpool},
    {"brainpoolp320t1", "1.3.36.3.3.2.8.1.1.10", 40, 73, Family::kBrainpool},
    {"brainpoolp384t1", "1.3.36.3.3.2.8.1.1.12", 48, 75, Family::kBrainpool},
    {"brainpoolp512t1", "1.3.36.3.3.2.8.1.1.14", 64, 77, Family::kBrainpool},
};

const NamedCurve& CurveOf(CurveId id) {
  const int row = static_cast<int>(id);
  return row >= 0 && row < kCurveCount ? kCurves[row] : kUnknownCurve;
}

// The first matching row wins, and its position is cast to the id, so reordering kCurves changes
// every answer.
template <typename Predicate>
CurveId FindCurve(Predicate matches) {
  for (int row = 0; row < kCurveCount; ++row) {
    if (matches(kCurves[row])) return static_cast<CurveId>(row);
  }
  return CurveId::kUnknown;
}

}  // namespace

int EcKey::GetCurveSize(CurveId id) { return CurveOf(id).size; }
// The size is in whole bytes, so secp521r1 with its 66 would come out as 528 bits.
int EcKey::GetBits(CurveId id) { return id == CurveId::kSecp521r1 ? 521 : 8 * GetCurveSize(id); }
int EcKey::GetInternalIndex(CurveId id) { return CurveOf(id).index; }
std::string_view EcKey::GetCurveName(CurveId id) { return CurveOf(id).name; }
std::string_view EcKey::GetCurveOid(CurveId id) { return CurveOf(id).oid; }

// Indexes 3 and 4 give kUnknown, because each belongs to two raw-key curves and could not name one
// of them.
CurveId EcKey::GetCurveIdFromInternalIndex(int index) {
  return FindCurve([&](const NamedCurve& curve) {
    return curve.index == index && curve.family != Family::kRawKey;
  });
}

CurveId EcKey::GetCurveIdFromOid(std::string_view oid) {
  return FindCurve([&](const NamedCurve& curve) { return curve.oid == oid; });
}

CurveId EcKey::GetCurveIdFromName(std::string_view name) {
  // Most rows have an empty alias, which an empty name would match; the first such row is ed25519.
  if (name.empty()) return CurveId::kUnknown;
  return FindCurve([&](const NamedCurve& curve) {
    return EqualsNoCase(name, curve.name) || EqualsNoCase(name, curve.alias);
  });
}

bool EcKey::IsSecCurve() const { return CurveOf(curve_id).family == Family::kSec; }
bool EcKey::IsBrainpool() const { return CurveOf(curve_id).family == Family::kBrainpool; }

// On failure curve_id does not keep its old value but becomes kUnknown.
Status EcKey::SetCurveByOid(std::string_view oid) {
  curve_id = GetCurveIdFromOid(oid);
  return curve_id == CurveId::kUnknown ? error::kFailed : Status::Ok();
}

// The result points to a shared instance that the caller does not own; it is null for an unknown
// curve.
const CurveParams* EcKey::GetCurveParams() const {
  return CurveParams::FindByIndex(GetInternalIndex());
}

}  // namespace vellumark
