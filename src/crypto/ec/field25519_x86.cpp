// The field of curve25519 in four words of 64 bits, on the MULX, ADCX and ADOX instructions.

#include "crypto/ec/field25519_x86.h"

#ifdef VM_X86_KERNELS

#include "core/bytes.h"
#include "crypto/ec/field25519.h"
#include "crypto/ec/prime_field.h"

namespace vellumark {
namespace {

using Element = Field25519Words::Element;

constexpr size_t kSize = 32;
constexpr uint64_t kLow63 = ~uint64_t{0} >> 1;

/// The value below p: what lies above 2^255 folded in as 19, then p taken off where the sum is
/// still p or more, which is where adding 19 reaches 2^255.
Element Canonical(const Element& a) {
  Element c = a;
  uint64_t carry = 19 * (a[3] >> 63);
  c[3] &= kLow63;
  for (uint64_t& word : c) {
    const __uint128_t sum = static_cast<__uint128_t>(word) + carry;
    word = static_cast<uint64_t>(sum);
    carry = static_cast<uint64_t>(sum >> 64);
  }
  Element reduced;
  carry = 19;
  for (size_t i = 0; i < c.size(); ++i) {
    const __uint128_t sum = static_cast<__uint128_t>(c[i]) + carry;
    reduced[i] = static_cast<uint64_t>(sum);
    carry = static_cast<uint64_t>(sum >> 64);
  }
  const uint64_t mask = MaskFromBit(reduced[3] >> 63);
  reduced[3] &= kLow63;
  MaskedMove(c, reduced, mask);
  return c;
}

}  // namespace

Element Field25519Words::FromBytes(std::string_view bytes) {
  const auto word = [&](size_t i) { return LoadBe<uint64_t>(&bytes[kSize - 8 * (i + 1)]); };
  return {word(0), word(1), word(2), word(3) & kLow63};
}

ByteString Field25519Words::ToBytes(const Element& a) {
  const Element c = Canonical(a);
  ByteString out;
  for (size_t i = c.size(); i-- > 0;) StoreBe(out.Extend(sizeof c[i]).data(), c[i]);
  return out;
}

bool Field25519Words::IsZero(const Element& a) {
  const Element c = Canonical(a);
  return (c[0] | c[1] | c[2] | c[3]) == 0;
}

Element Field25519Words::Invert(const Element& a) {
  return Field25519Chains::Invert<Field25519Words>(a);
}

}  // namespace vellumark

#endif
