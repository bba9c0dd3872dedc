// Holds BigInteger against a schoolbook reference of its own: sign and magnitude, one byte a digit,
// slow and plain enough to be right by reading.

#include <algorithm>
#include <vector>

#include "crypto/bignum/big_integer.h"
#include "fuzzer.h"

namespace vellumark {
namespace {

/// Little-endian base-256 digits without zeros at the top; zero is empty and not negative.
struct Reference {
  // Each element holds 0 to 255 in a wider type, so sums and products of two digits with a carry
  // fit without overflow.
  std::vector<uint32_t> digits;
  bool negative = false;

  // Walks the bytes from the last to the first, so 00 01 02 becomes the digits {2, 1}. Trim drops
  // the leading zero byte and turns a negative zero into plain zero.
  static Reference FromBytes(std::string_view big_endian, bool negative) {
    Reference r;
    for (auto it = big_endian.rbegin(); it != big_endian.rend(); ++it) {
      r.digits.push_back(static_cast<uint8_t>(*it));
    }
    r.negative = negative;
    r.Trim();
    return r;
  }

  // Restores the one form each value has. CompareMagnitudes and Same rely on it, so arithmetic on
  // the digits must end here.
  void Trim() {
    while (!digits.empty() && digits.back() == 0) digits.pop_back();
    if (digits.empty()) negative = false;
  }
  bool IsZero() const { return digits.empty(); }
  Reference Abs() const { return {digits, false}; }
  Reference Negated() const {
    Reference r = *this;
    r.negative = !r.negative;
    // Negating zero sets the sign for a moment; this clears it again.
    r.Trim();
    return r;
  }
};

int CompareMagnitudes(const Reference& a, const Reference& b) {
  // The digit count settles the order only because neither operand has zeros at the top.
  if (a.digits.size() != b.digits.size()) return a.digits.size() < b.digits.size() ? -1 : 1;
  for (size_t i = a.digits.size(); i-- > 0;) {
    if (a.digits[i] != b.digits[i]) return a.digits[i] < b.digits[i] ? -1 : 1;
  }
  return 0;
}

Reference AddMagnitudes(const Reference& a, const Reference& b) {
  Reference r;
  uint32_t carry = 0;
  // Runs one step past the longer operand while a carry is left: {255} + {1} gives 0 with carry 1,
  // then a second digit 1. The carry is at most 1, since 1 + 255 + 255 is 511.
  for (size_t i = 0; i < std::max(a.digits.size(), b.digits.size()) || carry; ++i) {
    const uint32_t sum =
        carry + (i < a.digits.size() ? a.digits[i] : 0) + (i < b.digits.size() ? b.digits[i] : 0);
    r.digits.push_back(sum & 0xFF);
    carry = sum >> 8;
  }
  r.Trim();
  return r;
}

/// |a| - |b| for |a| >= |b|.
Reference SubtractMagnitudes(const Reference& a, const Reference& b) {
  Reference r;
  int borrow = 0;
  for (size_t i = 0; i < a.digits.size(); ++i) {
    // For 256 - 1, the lowest digit is 0 - 0 - 1 = -1, stored as 255 with a borrow; the next is 1
    // - 1 - 0 = 0 and is trimmed. A borrow left after the last digit would be lost, hence the
    // precondition.
    int difference = static_cast<int>(a.digits[i]) - borrow -
                     static_cast<int>(i < b.digits.size() ? b.digits[i] : 0);
    borrow = difference < 0;
    r.digits.push_back(static_cast<uint32_t>(difference + 256 * borrow));
  }
  r.Trim();
  return r;
}

Reference Add(const Reference& a, const Reference& b) {
  Reference r;
  // Equal signs add the magnitudes. Otherwise the smaller is taken from the larger and the larger
  // gives the sign: 5 + -7 is -(7 - 5).
  if (a.negative == b.negative) {
    r = AddMagnitudes(a, b);
    r.negative = a.negative;
  } else if (CompareMagnitudes(a, b) >= 0) {
    r = SubtractMagnitudes(a, b);
    r.negative = a.negative;
  } else {
    r = SubtractMagnitudes(b, a);
    r.negative = b.negative;
  }
  // Opposite values cancel to no digits, and the sign copied above must then go.
  r.Trim();
  return r;
}

Reference Multiply(const Reference& a, const Reference& b) {
  Reference r;
  // Zeros to accumulate into. The highest index written is the sum of both sizes less one, so the
  // rows stay within the vector.
  r.digits.assign(a.digits.size() + b.digits.size() + 1, 0);
  for (size_t i = 0; i < a.digits.size(); ++i) {
    uint32_t carry = 0;
    // A step is at most 255 + 255 + 255 * 255 = 65535, so the carry stays below 256. The row goes
    // on past the last digit of b until its carry is stored.
    for (size_t j = 0; j < b.digits.size() || carry; ++j) {
      const uint32_t product =
          r.digits[i + j] + carry + a.digits[i] * (j < b.digits.size() ? b.digits[j] : 0);
      r.digits[i + j] = product & 0xFF;
      carry = product >> 8;
    }
  }
  r.negative = a.negative != b.negative;
  r.Trim();
  return r;
}

/// Of the magnitudes, one bit at a time. `b` is not zero.
void DivideMagnitudes(const Reference& a, const Reference& b, Reference& quotient,
                      Reference& remainder) {
  // Both outputs are overwritten before the operands are read, so neither may be the same object
  // as a or b.
  quotient = {std::vector<uint32_t>(a.digits.size(), 0), false};
  remainder = {};
  // Long division in binary, from the top bit down. The remainder is below b before each step, so
  // doubling it and adding a bit leaves it below 2b and one subtraction is enough. For 7 / 2 the
  // last three bits leave remainders 1, 1, 1 and set quotient bits 1 and 0, giving 3 remainder 1.
  for (size_t bit = a.digits.size() * 8; bit-- > 0;) {
    remainder = AddMagnitudes(remainder, remainder);
    if (a.digits[bit / 8] >> (bit % 8) & 1) remainder = AddMagnitudes(remainder, {{1}, false});
    if (CompareMagnitudes(remainder, b) >= 0) {
      remainder = SubtractMagnitudes(remainder, b);
      quotient.digits[bit / 8] |= 1u << (bit % 8);
    }
  }
  quotient.Trim();
}

/// Truncating toward zero, as BigInteger documents; zero and zero for a zero divisor.
void Divide(const Reference& a, const Reference& b, Reference& quotient, Reference& remainder) {
  if (b.IsZero()) {
    quotient = remainder = {};
    return;
  }
  DivideMagnitudes(a, b, quotient, remainder);
  // The remainder follows the dividend, so that quotient * b + remainder is a again: -7 / 2 gives
  // -3 and -1. The trims below clear the sign of a zero result.
  quotient.negative = a.negative != b.negative;
  remainder.negative = a.negative;
  quotient.Trim();
  remainder.Trim();
}

/// In 0 to m - 1, for m > 0.
Reference Mod(const Reference& a, const Reference& m) {
  Reference quotient, remainder;
  Divide(a, m, quotient, remainder);
  // Truncation leaves a negative remainder for a negative value, and one addition of m lifts it
  // into range: -7 mod 5 is -2 + 5 = 3.
  return remainder.negative ? Add(remainder, m) : remainder;
}

// The highest digit carries the single bit: 10 bits make two digits, the upper one 1 << 2, which
// is 1024. The count must not be negative.
Reference PowerOfTwo(int bits) {
  Reference r{std::vector<uint32_t>(static_cast<size_t>(bits) / 8 + 1, 0), false};
  r.digits.back() = 1u << (bits % 8);
  return r;
}

// Square and multiply from the top bit of the exponent, whose sign is not looked at. For 3^5 mod 7
// the bits 1, 0, 1 take the result through 3, 2 and 5.
Reference ModPow(const Reference& base, const Reference& exponent, const Reference& m) {
  // Reducing the 1 matters for a modulus of 1, where even a zero exponent must give 0.
  Reference result = Mod({{1}, false}, m);
  const Reference reduced = Mod(base, m);
  for (size_t bit = exponent.digits.size() * 8; bit-- > 0;) {
    result = Mod(Multiply(result, result), m);
    if (exponent.digits[bit / 8] >> (bit % 8) & 1) result = Mod(Multiply(result, reduced), m);
  }
  return result;
}

// Euclid's algorithm on the magnitudes: 12 and 18 become (18, 12), (12, 6), (6, 0). If one value
// is zero, the other's magnitude is returned.
Reference Gcd(Reference a, Reference b) {
  a = a.Abs();
  b = b.Abs();
  while (!b.IsZero()) {
    Reference quotient, remainder;
    Divide(a, b, quotient, remainder);
    a = b;
    b = remainder;
  }
  return a;
}

// Goes through bytes, highest first, and applies the sign afterwards. Zero reaches the library as
// an empty string.
BigInteger ToLibrary(const Reference& r) {
  std::string big_endian;
  for (auto it = r.digits.rbegin(); it != r.digits.rend(); ++it) {
    big_endian += static_cast<char>(*it);
  }
  const BigInteger magnitude = BigInteger::FromBytes(big_endian);
  return r.negative ? magnitude.Negate() : magnitude;
}

// Checks sign, bytes and equality separately, so a value with the right magnitude but a wrong sign
// or a faulty Equals does not pass.
bool Same(const BigInteger& value, const Reference& r) {
  return value.sign() == (r.IsZero()   ? 0
                          : r.negative ? -1
                                       : 1) &&
         value.Abs().ToUnsignedBytes() == ToLibrary(r.Abs()).ToUnsignedBytes() &&
         value.Equals(ToLibrary(r));
}

/// Takes up to `limit` bytes, the count given by the next byte.
std::string_view TakeOperand(std::string_view& input, size_t limit) {
  if (input.empty()) return {};
  // The count wraps into 0 to limit and is then cut to what is left: with a limit of 80, a byte of
  // 200 asks for 200 % 81 = 38 bytes.
  const size_t size =
      std::min<size_t>(static_cast<uint8_t>(input[0]) % (limit + 1), input.size() - 1);
  const std::string_view operand = input.substr(1, size);
  input.remove_prefix(1 + size);
  return operand;
}

}  // namespace

// Takes an operation byte, a sign byte and three operands, each built both as a Reference and as a
// BigInteger. Input that runs out early leaves the later operands zero, so zero divisors and
// moduli occur readily.
void Fuzz(std::string_view input) {
  constexpr size_t kMaxOperand = 80;
  if (input.size() < 2) return;
  const uint8_t operation = static_cast<uint8_t>(input[0]);
  const uint8_t signs = static_cast<uint8_t>(input[1]);
  input.remove_prefix(2);
  const Reference a = Reference::FromBytes(TakeOperand(input, kMaxOperand), signs & 1);
  const Reference b = Reference::FromBytes(TakeOperand(input, kMaxOperand), signs & 2);
  const Reference c = Reference::FromBytes(TakeOperand(input, kMaxOperand), false);
  // x, y and m are the library's copies of a, b and c; m is never negative.
  const BigInteger x = ToLibrary(a), y = ToLibrary(b), m = ToLibrary(c);

  // The conversions, both ways and in both forms.
  Require(Same(BigInteger::FromSignedBytes(x.ToBytes()), a), "two's complement round-trips");
  Require(x.ToUnsignedBytes(40).size() >= std::min<size_t>(40, kMaxOperand), "bytes are padded");
  Require(BigInteger::FromText(x.Abs().ToText(16), 16, x.sign() < 0).Equals(x),
          "hex text round-trips");

  switch (operation % 8) {
    case 0:
      Require(Same(x.Add(y), Add(a, b)), "sums agree");
      Require(Same(x.Subtract(y), Add(a, b.Negated())), "differences agree");
      break;
    case 1:
      Require(Same(x.Multiply(y), Multiply(a, b)), "products agree");
      break;
    // A zero divisor is not left out: the library must then give zero for both results, as Divide
    // does.
    case 2: {
      BigInteger remainder;
      const BigInteger quotient = x.DivideAndRemainder(y, remainder);
      Reference expected_quotient, expected_remainder;
      Divide(a, b, expected_quotient, expected_remainder);
      Require(Same(quotient, expected_quotient), "quotients agree");
      Require(Same(remainder, expected_remainder), "remainders agree");
      break;
    }
    case 3: {
      // The two low bits are already the signs of a and b; the upper six give shifts of 0 to 189
      // in steps of three.
      const int bits = static_cast<int>(signs >> 2) * 3;
      Require(Same(x.ShiftLeft(bits), Multiply(a, PowerOfTwo(bits))), "left shifts agree");
      // Rounding down: a quotient toward zero, one less for a negative value with a remainder.
      Reference quotient, remainder;
      Divide(a, PowerOfTwo(bits), quotient, remainder);
      // For -5 shifted by one, the division gives -2 with remainder -1, and the floor is -3.
      if (remainder.negative) quotient = Add(quotient, {{1}, true});
      Require(Same(x.ShiftRight(bits), quotient), "right shifts agree");
      break;
    }
    case 4:
    case 5: {
      // Odd and even moduli take different paths. Exponents of up to 96 bits keep the schoolbook
      // reference fast enough for the search.
      Reference exponent = b.Abs();
      // Keeps the low digits, which may now end in zeros at the top, so the Trim below is needed.
      if (exponent.digits.size() > 12) exponent.digits.resize(12);
      exponent.Trim();
      BigInteger result;
      const Status status = x.ModPow(ToLibrary(exponent), m, result);
      if (c.IsZero()) {
        Require(!status.ok(), "a zero modulus is refused");
        break;
      }
      Require(status.ok() && Same(result, ModPow(a, exponent, c)), "powers agree");
      break;
    }
    case 6: {
      BigInteger inverse;
      // Called before the modulus is looked at, so moduli of zero and one still run through the
      // library, though their outcome is not checked.
      const Status status = x.ModInverse(m, inverse);
      if (c.IsZero()) break;
      const bool coprime = CompareMagnitudes(Gcd(Mod(a, c), c), {{1}, false}) == 0;
      if (CompareMagnitudes(c, {{1}, false}) == 0) break;
      Require(status.ok() == coprime, "an inverse exists exactly for a coprime value");
      if (status.ok()) {
        // The result is checked by its property instead of by a second algorithm: it must lie in 0
        // to c - 1 and give 1 when multiplied back. For 3 modulo 7 that is 5, since 15 mod 7 is 1.
        const Reference r = Reference::FromBytes(inverse.ToUnsignedBytes(), inverse.sign() < 0);
        Require(!r.negative && CompareMagnitudes(r, c) < 0, "the inverse is reduced");
        Require(CompareMagnitudes(Mod(Multiply(a, r), c), {{1}, false}) == 0,
                "the inverse inverts");
      }
      break;
    }
    default: {
      BigInteger result;
      if (c.IsZero()) {
        Require(!x.Mod(m, result).ok(), "a zero modulus is refused");
        break;
      }
      Require(x.Mod(m, result).ok() && Same(result, Mod(a, c)), "residues agree");
      // With different signs the negative value is less. With equal signs the order of the
      // magnitudes is turned round for negatives: -3 against -5 is -1 * -1 = 1.
      const int order = a.negative != b.negative ? (a.negative ? -1 : 1)
                                                 : (a.negative ? -1 : 1) * CompareMagnitudes(a, b);
      Require(x.CompareTo(y) == order, "comparisons agree");
    }
  }
}

}  // namespace vellumark
