#pragma once

#include <array>
#include <mutex>
#include <string_view>
#include <vector>

#include "crypto/ec/prime_field.h"

namespace vellumark {

/// Multiplies the points of a group by big-endian scalars, four bits at a time. Neither the order
/// of the operations nor the memory they touch depends on the scalar, only on its length.
///
/// `Group` has a `Point` that is an array of field elements, and `Identity`, `Add` and `Double`
/// that hold for all points, without special cases.
template <typename Group>
class ScalarMultiplier {
 public:
  using Point = typename Group::Point;

  /// MultiplyBase is fast for scalars of up to `scalar_size` bytes.
  ScalarMultiplier(const Group& group, const Point& base, size_t scalar_size)
      : group_(group), base_(base), scalar_size_(scalar_size) {}

  Point Multiply(std::string_view scalar, const Point& point) const {
    const Multiples multiples = MultiplesOf(point);
    Point sum = group_.Identity();
    for (const uint8_t byte : AsBytes(scalar)) {
      sum = group_.Add(Times16(sum), Select(multiples, byte >> 4));
      sum = group_.Add(Times16(sum), Select(multiples, byte & 15));
    }
    return sum;
  }

  Point MultiplyBase(std::string_view scalar) const {
    if (scalar.size() > scalar_size_) return Multiply(scalar, base_);
    std::call_once(table_built_, [this] { BuildTable(); });
    Point sum = group_.Identity();
    for (const int shift : {4, 0}) {
      if (shift == 0) sum = Times16(sum);
      for (size_t i = 0; i < scalar.size(); ++i) {
        const uint8_t byte = ByteAt(scalar, scalar.size() - 1 - i);
        sum = group_.Add(sum, Select(table_[i], byte >> shift & 15));
      }
    }
    return sum;
  }

 private:
  /// 0 to 15 times a point.
  using Multiples = std::array<Point, 16>;

  Multiples MultiplesOf(const Point& point) const {
    Multiples multiples{group_.Identity(), point};
    for (size_t i = 2; i < multiples.size(); ++i) {
      multiples[i] = group_.Add(multiples[i - 1], point);
    }
    return multiples;
  }

  static Point Select(const Multiples& multiples, uint64_t digit) {
    Point point{};
    for (uint64_t i = 0; i < multiples.size(); ++i) {
      const uint64_t mask = MaskFromBit(((i ^ digit) - 1) >> 63);
#pragma GCC unroll 4
      for (size_t c = 0; c < point.size(); ++c) MaskedMove(point[c], multiples[i][c], mask);
    }
    return point;
  }

  Point Times16(Point point) const {
    for (int i = 0; i < 4; ++i) point = group_.Double(point);
    return point;
  }

  void BuildTable() const {
    table_.reserve(scalar_size_);
    for (Point point = base_; table_.size() < scalar_size_; point = Times16(Times16(point))) {
      table_.push_back(MultiplesOf(point));
    }
  }

  const Group& group_;
  Point base_;
  size_t scalar_size_;
  mutable std::once_flag table_built_;
  /// Row i holds the multiples of 256^i times the base point.
  mutable std::vector<Multiples> table_;
};

}  // namespace vellumark
