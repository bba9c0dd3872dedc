#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/inline_string.h"
#include "platform/cpu_features.h"

namespace vellumark {

#ifdef VM_X86_KERNELS
/// The integers modulo 2^255 - 19 in four words of 64 bits, on MULX, ADCX and ADOX, with the
/// operations that the Montgomery ladder asks of Field25519. An element is any integer below 2^256
/// of its class: 2^256 being 38 modulo p, each operation folds what it carries past the top word
/// back into the bottom one, and only ToBytes and IsZero make the value canonical. To be used only
/// where CpuFeatures::multiply_carry.
class Field25519Words {
 public:
  /// Least significant word first.
  using Element = std::array<uint64_t, 4>;

  static Element One() { return {1}; }
  static Element FromWord(uint64_t word) { return {word}; }
  /// 32 big-endian bytes; the top bit is ignored, as in Field25519.
  static Element FromBytes(std::string_view bytes);
  /// The canonical value in 32 big-endian bytes.
  static ByteString ToBytes(const Element& a);
  static bool IsZero(const Element& a);

  // A carry out of the top word of a sum is worth 38 modulo p, and a borrow out of a difference is
  // worth -38. Add and Sub fold twice, since a value that just wrapped can wrap once more with
  // the 38: the second fold cannot, the value being then below 38 or at least 2^256 - 38.
  [[gnu::always_inline]] static Element Add(const Element& a, const Element& b) {
    return Sum<true>(a, b);
  }
  [[gnu::always_inline]] static Element Sub(const Element& a, const Element& b) {
    return Difference<true>(a, b);
  }

  /// Add and Sub for operands that Mul, Square or MulWord gave, which are below 2^255 + 2^40: a sum
  /// that wraps lies below 2^41 and a difference that wraps above 2^254, so one fold is enough.
  [[gnu::always_inline]] static Element AddForProduct(const Element& a, const Element& b) {
    return Sum<false>(a, b);
  }
  [[gnu::always_inline]] static Element SubForProduct(const Element& a, const Element& b) {
    return Difference<false>(a, b);
  }

  // Each product keeps its two carry chains apart, ADCX adding low halves through the carry flag
  // and ADOX high halves through the overflow flag.

// The words of an operand. An optimised build gets each word as an operand of its own, in a
// register or on the stack as the compiler has it. An unoptimised one, which would run out of
// registers for the addresses, gets one pointer for all four, and the block reads memory at large.
#ifdef __OPTIMIZE__
#define VM_WORD(name, i) "%[" #name #i "]"
#define VM_WORDS_OF(name) \
  [name##0] "rm"(name[0]), [name##1] "rm"(name[1]), [name##2] "rm"(name[2]), [name##3] "rm"(name[3])
#define VM_UNOPTIMISED_MEMORY
#else
#define VM_WORD(name, i) #i "*8(%[" #name "])"
#define VM_WORDS_OF(name) [name] "r"(name.data())
#define VM_UNOPTIMISED_MEMORY , "memory"
#endif

// clang-format off
// The fifth word t4 of a value and its bit 255 folded in, 2^255 being 19: for a fifth word below
// 2^32 the sum stays below 2^255 + 2^40 and carries no further than t3. Needs x zero.
#define VM_FOLD_TOP             \
  "btrq $63, %[t3]\n\t"         \
  "adcq %[t4], %[t4]\n\t"       \
  "imulq $19, %[t4], %[t4]\n\t" \
  "addq %[t4], %[t0]\n\t"       \
  "adcq %[x], %[t1]\n\t"        \
  "adcq %[x], %[t2]\n\t"        \
  "adcq %[x], %[t3]\n\t"

// The eight words t0..t7 of a product, folded to four: t + 38 (t4..t7) has five words, the fifth
// below 40, and VM_FOLD_TOP folds that in.
#define VM_FOLD_PRODUCT          \
  "movl $38, %%edx\n\t"          \
  "xorl %k[x], %k[x]\n\t"        \
  "mulxq %[t4], %[x], %[y]\n\t"  \
  "adcxq %[x], %[t0]\n\t"        \
  "adoxq %[y], %[t1]\n\t"        \
  "mulxq %[t5], %[x], %[y]\n\t"  \
  "adcxq %[x], %[t1]\n\t"        \
  "adoxq %[y], %[t2]\n\t"        \
  "mulxq %[t6], %[x], %[y]\n\t"  \
  "adcxq %[x], %[t2]\n\t"        \
  "adoxq %[y], %[t3]\n\t"        \
  "mulxq %[t7], %[x], %[t4]\n\t" \
  "adcxq %[x], %[t3]\n\t"        \
  "movl $0, %k[x]\n\t"           \
  "adoxq %[x], %[t4]\n\t"        \
  "adcxq %[x], %[t4]\n\t"        \
  VM_FOLD_TOP

// b times word i of a, added to the running words r0..r3 and giving the new top word r4.
#define VM_PRODUCT_ROW(i, r0, r1, r2, r3, r4) \
  "movq " VM_WORD(a, i) ", %%rdx\n\t"           \
  "xorl %k[x], %k[x]\n\t"                       \
  "mulxq " VM_WORD(b, 0) ", %[x], %[y]\n\t"     \
  "adcxq %[x], %[" r0 "]\n\t"                   \
  "adoxq %[y], %[" r1 "]\n\t"                   \
  "mulxq " VM_WORD(b, 1) ", %[x], %[y]\n\t"     \
  "adcxq %[x], %[" r1 "]\n\t"                   \
  "adoxq %[y], %[" r2 "]\n\t"                   \
  "mulxq " VM_WORD(b, 2) ", %[x], %[y]\n\t"     \
  "adcxq %[x], %[" r2 "]\n\t"                   \
  "adoxq %[y], %[" r3 "]\n\t"                   \
  "mulxq " VM_WORD(b, 3) ", %[x], %[" r4 "]\n\t" \
  "adcxq %[x], %[" r3 "]\n\t"                   \
  "movl $0, %k[x]\n\t"                          \
  "adoxq %[x], %[" r4 "]\n\t"                   \
  "adcxq %[x], %[" r4 "]\n\t"

  /// Each word of b is read four times and each of a once, which measured faster for the order in
  /// which the ladder passes its operands.
  [[gnu::always_inline]] static Element Mul(const Element& a, const Element& b) {
    uint64_t t0, t1, t2, t3, t4, t5, t6, t7, x, y;
    __asm__(
        "movq " VM_WORD(a, 0) ", %%rdx\n\t"
        "mulxq " VM_WORD(b, 0) ", %[t0], %[t1]\n\t"
        "mulxq " VM_WORD(b, 1) ", %[x], %[t2]\n\t"
        "addq %[x], %[t1]\n\t"
        "mulxq " VM_WORD(b, 2) ", %[x], %[t3]\n\t"
        "adcq %[x], %[t2]\n\t"
        "mulxq " VM_WORD(b, 3) ", %[x], %[t4]\n\t"
        "adcq %[x], %[t3]\n\t"
        "adcq $0, %[t4]\n\t"
        VM_PRODUCT_ROW(1, "t1", "t2", "t3", "t4", "t5")
        VM_PRODUCT_ROW(2, "t2", "t3", "t4", "t5", "t6")
        VM_PRODUCT_ROW(3, "t3", "t4", "t5", "t6", "t7")
        VM_FOLD_PRODUCT
        : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4),
          [t5] "=&r"(t5), [t6] "=&r"(t6), [t7] "=&r"(t7), [x] "=&r"(x), [y] "=&r"(y)
        : VM_WORDS_OF(a), VM_WORDS_OF(b)
        : "rdx", "cc" VM_UNOPTIMISED_MEMORY);
    return {t0, t1, t2, t3};
  }

  /// The six products of two different words once, doubled, then the four squares.
  [[gnu::always_inline]] static Element Square(const Element& a) {
    uint64_t t0, t1, t2, t3, t4, t5, t6, t7, x, y;
    __asm__(
        "movq " VM_WORD(a, 0) ", %%rdx\n\t"
        "mulxq " VM_WORD(a, 1) ", %[t1], %[t2]\n\t"
        "mulxq " VM_WORD(a, 2) ", %[x], %[t3]\n\t"
        "addq %[x], %[t2]\n\t"
        "mulxq " VM_WORD(a, 3) ", %[x], %[t4]\n\t"
        "adcq %[x], %[t3]\n\t"
        "movq " VM_WORD(a, 1) ", %%rdx\n\t"
        "mulxq " VM_WORD(a, 3) ", %[x], %[t5]\n\t"
        "adcq %[x], %[t4]\n\t"
        "adcq $0, %[t5]\n\t"
        "mulxq " VM_WORD(a, 2) ", %[x], %[y]\n\t"
        "movq " VM_WORD(a, 2) ", %%rdx\n\t"
        "mulxq " VM_WORD(a, 3) ", %[t7], %[t6]\n\t"
        "xorl %k[t0], %k[t0]\n\t"
        "adcxq %[x], %[t3]\n\t"
        "adoxq %[y], %[t4]\n\t"
        "adcxq %[t0], %[t4]\n\t"
        "adoxq %[t7], %[t5]\n\t"
        "adcxq %[t0], %[t5]\n\t"
        "adoxq %[t0], %[t6]\n\t"
        "adcxq %[t0], %[t6]\n\t"
        // Twice the sum through the carry flag, the squares through the overflow flag.
        "xorl %k[t7], %k[t7]\n\t"
        "movq " VM_WORD(a, 0) ", %%rdx\n\t"
        "mulxq %%rdx, %[t0], %[x]\n\t"
        "adcxq %[t1], %[t1]\n\t"
        "adoxq %[x], %[t1]\n\t"
        "movq " VM_WORD(a, 1) ", %%rdx\n\t"
        "mulxq %%rdx, %[x], %[y]\n\t"
        "adcxq %[t2], %[t2]\n\t"
        "adoxq %[x], %[t2]\n\t"
        "adcxq %[t3], %[t3]\n\t"
        "adoxq %[y], %[t3]\n\t"
        "movq " VM_WORD(a, 2) ", %%rdx\n\t"
        "mulxq %%rdx, %[x], %[y]\n\t"
        "adcxq %[t4], %[t4]\n\t"
        "adoxq %[x], %[t4]\n\t"
        "adcxq %[t5], %[t5]\n\t"
        "adoxq %[y], %[t5]\n\t"
        "movq " VM_WORD(a, 3) ", %%rdx\n\t"
        "mulxq %%rdx, %[x], %[y]\n\t"
        "adcxq %[t6], %[t6]\n\t"
        "adoxq %[x], %[t6]\n\t"
        "adcxq %[t7], %[t7]\n\t"
        "adoxq %[y], %[t7]\n\t"
        VM_FOLD_PRODUCT
        : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4),
          [t5] "=&r"(t5), [t6] "=&r"(t6), [t7] "=&r"(t7), [x] "=&r"(x), [y] "=&r"(y)
        : VM_WORDS_OF(a)
        : "rdx", "cc" VM_UNOPTIMISED_MEMORY);
    return {t0, t1, t2, t3};
  }
  // clang-format on

#undef VM_PRODUCT_ROW
#undef VM_WORDS_OF
#undef VM_WORD
#undef VM_UNOPTIMISED_MEMORY
#undef VM_FOLD_PRODUCT

  /// For a word below 2^32, four products in place of sixteen.
  [[gnu::always_inline]] static Element MulWord(const Element& a, uint64_t word) {
    uint64_t t0, t1, t2, t3, t4, x;
    __asm__("mulxq %[a0], %[t0], %[t1]\n\t"
            "mulxq %[a1], %[x], %[t2]\n\t"
            "addq %[x], %[t1]\n\t"
            "mulxq %[a2], %[x], %[t3]\n\t"
            "adcq %[x], %[t2]\n\t"
            "mulxq %[a3], %[x], %[t4]\n\t"
            "adcq %[x], %[t3]\n\t"
            "adcq $0, %[t4]\n\t"
            "xorl %k[x], %k[x]\n\t"  //
            VM_FOLD_TOP
            : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4),
              [x] "=&r"(x)
            : [a0] "rm"(a[0]), [a1] "rm"(a[1]), [a2] "rm"(a[2]), [a3] "rm"(a[3]), "d"(word)
            : "cc");
    return {t0, t1, t2, t3};
  }

#undef VM_FOLD_TOP

  /// By the fixed chain of Field25519; zero for zero.
  static Element Invert(const Element& a);

 private:
// The words of a and b, then the fold by 38 of what the top word carries or borrows.
// clang-format off
#define VM_SUM(first, next, fold)            \
  "movq %[a0], %[t0]\n\t"                   \
  "movq %[a1], %[t1]\n\t"                   \
  "movq %[a2], %[t2]\n\t"                   \
  "movq %[a3], %[t3]\n\t"                   \
  first " %[b0], %[t0]\n\t"                 \
  next " %[b1], %[t1]\n\t"                  \
  next " %[b2], %[t2]\n\t"                  \
  next " %[b3], %[t3]\n\t"                  \
  "sbbq %[x], %[x]\n\t"                     \
  "andq $38, %[x]\n\t"                      \
  first " %[x], %[t0]\n\t"                  \
  next " $0, %[t1]\n\t"                     \
  next " $0, %[t2]\n\t"                     \
  next " $0, %[t3]\n\t"                     \
  fold
#define VM_SUM_OPERANDS                                                                    \
  : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [x] "=&r"(x)           \
  : [a0] "rm"(a[0]), [a1] "rm"(a[1]), [a2] "rm"(a[2]), [a3] "rm"(a[3]), [b0] "rm"(b[0]),   \
    [b1] "rm"(b[1]), [b2] "rm"(b[2]), [b3] "rm"(b[3])                                      \
  : "cc"
  // clang-format on

  template <bool kTwice>
  [[gnu::always_inline]] static Element Sum(const Element& a, const Element& b) {
    uint64_t t0, t1, t2, t3, x;
    if constexpr (kTwice) {
      __asm__(VM_SUM("addq", "adcq", "sbbq %[x], %[x]\n\tandq $38, %[x]\n\taddq %[x], %[t0]\n\t")
                  VM_SUM_OPERANDS);
    } else {
      __asm__(VM_SUM("addq", "adcq", "") VM_SUM_OPERANDS);
    }
    return {t0, t1, t2, t3};
  }

  template <bool kTwice>
  [[gnu::always_inline]] static Element Difference(const Element& a, const Element& b) {
    uint64_t t0, t1, t2, t3, x;
    if constexpr (kTwice) {
      __asm__(VM_SUM("subq", "sbbq", "sbbq %[x], %[x]\n\tandq $38, %[x]\n\tsubq %[x], %[t0]\n\t")
                  VM_SUM_OPERANDS);
    } else {
      __asm__(VM_SUM("subq", "sbbq", "") VM_SUM_OPERANDS);
    }
    return {t0, t1, t2, t3};
  }

#undef VM_SUM_OPERANDS
#undef VM_SUM
};
#endif

}  // namespace vellumark
