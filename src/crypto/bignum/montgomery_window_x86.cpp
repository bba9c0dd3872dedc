// Montgomery products on MULX, ADCX and ADOX with the running sum in registers: eight words of it
// stay in R8 to R15 while eight words of one operand pass through them a row at a time, so that a
// word of the sum is stored once a row rather than loaded and stored for every product.

#include "crypto/bignum/internal/montgomery_kernels.h"

#ifdef VM_X86_KERNELS

#include <algorithm>
#include <cstddef>

#include "core/bytes.h"

namespace vellumark::montgomery {
namespace {

/// What a block of eight rows reads and leaves besides the sum, at fixed offsets for the assembly.
struct BlockState {
  /// The eight multipliers of the rows: words of a, or the words of m's multiple that the
  /// reduction makes.
  Word multipliers[8];
  /// The words that leave the registers during one turn of eight rows.
  Word leaving[8];
  /// The carry, 0 or 1, of adding the leaving words into the sum in memory.
  Word carry;
  /// Turns of eight columns still to go in this block.
  Word turns_left;
  Word negated_inverse;
  /// What the last block carried into the word above its top, added at the same place by the next.
  Word block_carry;
  /// Read where an instruction needs a zero: a move of an immediate into a register holds up the
  /// carry chains on some processors, where a load does not.
  Word zero;
};

/// A state whose fields that a block reads before it writes them are set. Filling the whole of it
/// with zeros took a string store, whose start-up cost a tenth of a 1024-bit reduction.
BlockState StartState(Word negated_inverse) {
  BlockState state;
  state.negated_inverse = negated_inverse;
  state.block_carry = 0;
  state.zero = 0;
  return state;
}

static_assert(offsetof(BlockState, leaving) == 64);
static_assert(offsetof(BlockState, carry) == 128);
static_assert(offsetof(BlockState, turns_left) == 136);
static_assert(offsetof(BlockState, negated_inverse) == 144);
static_assert(offsetof(BlockState, block_carry) == 152);
static_assert(offsetof(BlockState, zero) == 160);

#define VM_CARRY "128(%[state])"
#define VM_TURNS_LEFT "136(%[state])"
#define VM_NEGATED_INVERSE "144(%[state])"
#define VM_BLOCK_CARRY "152(%[state])"
#define VM_ZERO "160(%[state])"

// One row: the window W0..W7 += RDX * v[0..7]. The low halves go in on the carry flag, the high
// halves one word up on the overflow flag. W0 is complete after the first product: `leave` takes
// it out, and its register becomes the window's new top word, which the last high half and both
// carries fill. That word cannot overflow: the eight words and the new one hold the row's sum.
// `load` puts the multiplier in RDX.
#define VM_WORD(offset, low, high) \
  "mulxq " offset "(%[v]), %%rax, %%rbx\n\tadcxq %%rax, %%" low "\n\tadoxq %%rbx, %%" high "\n\t"
#define VM_ROW(load, leave, W0, W1, W2, W3, W4, W5, W6, W7)                                   \
  load "xorl %%eax, %%eax\n\t" VM_WORD("0", W0, W1) leave VM_WORD("8", W1, W2)                \
      VM_WORD("16", W2, W3) VM_WORD("24", W3, W4) VM_WORD("32", W4, W5) VM_WORD("40", W5, W6) \
          VM_WORD("48", W6, W7) VM_WORD("56", W7, W0) "adcxq " VM_ZERO ", %%" W0 "\n\t"

// The multiplier of row r from the state; or made from the window's low word so that it leaves as
// zero (Montgomery's reduction), and kept in the state for the later turns.
#define VM_TAKE_MULTIPLIER(r) "movq " #r "*8(%[state]), %%rdx\n\t"
#define VM_MAKE_MULTIPLIER(r, W0)                                                  \
  "movq %%" W0 ", %%rdx\n\timulq " VM_NEGATED_INVERSE ", %%rdx\n\tmovq %%rdx, " #r \
  "*8(%[state])\n\t"
// The leaving word stored in the sum at its place, or kept in the state to be added there.
#define VM_STORE_LEAVING(r, W0) "movq %%" W0 ", " #r "*8(%[t])\n\tmovq " VM_ZERO ", %%" W0 "\n\t"
#define VM_KEEP_LEAVING(r, W0) \
  "movq %%" W0 ", 64+" #r "*8(%[state])\n\tmovq " VM_ZERO ", %%" W0 "\n\t"

#define VM_ROW_STORING(r, W0, W1, W2, W3, W4, W5, W6, W7) \
  VM_ROW(VM_TAKE_MULTIPLIER(r), VM_STORE_LEAVING(r, W0), W0, W1, W2, W3, W4, W5, W6, W7)
#define VM_ROW_KEEPING(r, W0, W1, W2, W3, W4, W5, W6, W7) \
  VM_ROW(VM_TAKE_MULTIPLIER(r), VM_KEEP_LEAVING(r, W0), W0, W1, W2, W3, W4, W5, W6, W7)
#define VM_ROW_REDUCING(r, W0, W1, W2, W3, W4, W5, W6, W7) \
  VM_ROW(VM_MAKE_MULTIPLIER(r, W0), "", W0, W1, W2, W3, W4, W5, W6, W7)

// Eight rows, the window's registers turning one place a row, so that they end where they began.
#define VM_TURN(ROW)                                           \
  ROW(0, "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15") \
  ROW(1, "r9", "r10", "r11", "r12", "r13", "r14", "r15", "r8") \
  ROW(2, "r10", "r11", "r12", "r13", "r14", "r15", "r8", "r9") \
  ROW(3, "r11", "r12", "r13", "r14", "r15", "r8", "r9", "r10") \
  ROW(4, "r12", "r13", "r14", "r15", "r8", "r9", "r10", "r11") \
  ROW(5, "r13", "r14", "r15", "r8", "r9", "r10", "r11", "r12") \
  ROW(6, "r14", "r15", "r8", "r9", "r10", "r11", "r12", "r13") \
  ROW(7, "r15", "r8", "r9", "r10", "r11", "r12", "r13", "r14")

#define VM_LOAD_WINDOW       \
  "movq 0(%[t]), %%r8\n\t"   \
  "movq 8(%[t]), %%r9\n\t"   \
  "movq 16(%[t]), %%r10\n\t" \
  "movq 24(%[t]), %%r11\n\t" \
  "movq 32(%[t]), %%r12\n\t" \
  "movq 40(%[t]), %%r13\n\t" \
  "movq 48(%[t]), %%r14\n\t" \
  "movq 56(%[t]), %%r15\n\t"
#define VM_CLEAR_WINDOW     \
  "xorl %%r8d, %%r8d\n\t"   \
  "xorl %%r9d, %%r9d\n\t"   \
  "xorl %%r10d, %%r10d\n\t" \
  "xorl %%r11d, %%r11d\n\t" \
  "xorl %%r12d, %%r12d\n\t" \
  "xorl %%r13d, %%r13d\n\t" \
  "xorl %%r14d, %%r14d\n\t" \
  "xorl %%r15d, %%r15d\n\t"
#define VM_NEXT_TURN        \
  "leaq 64(%[v]), %[v]\n\t" \
  "leaq 64(%[t]), %[t]\n\t"
// t[0..7] += the kept leaving words and the carry, which takes the new carry.
#define VM_ADD_LEAVING            \
  "btq $0, " VM_CARRY             \
  "\n\t"                          \
  "movq 64(%[state]), %%rax\n\t"  \
  "adcq %%rax, 0(%[t])\n\t"       \
  "movq 72(%[state]), %%rax\n\t"  \
  "adcq %%rax, 8(%[t])\n\t"       \
  "movq 80(%[state]), %%rax\n\t"  \
  "adcq %%rax, 16(%[t])\n\t"      \
  "movq 88(%[state]), %%rax\n\t"  \
  "adcq %%rax, 24(%[t])\n\t"      \
  "movq 96(%[state]), %%rax\n\t"  \
  "adcq %%rax, 32(%[t])\n\t"      \
  "movq 104(%[state]), %%rax\n\t" \
  "adcq %%rax, 40(%[t])\n\t"      \
  "movq 112(%[state]), %%rax\n\t" \
  "adcq %%rax, 48(%[t])\n\t"      \
  "movq 120(%[state]), %%rax\n\t" \
  "adcq %%rax, 56(%[t])\n\t"      \
  "movl $0, %%eax\n\t"            \
  "adcq $0, %%rax\n\t"            \
  "movq %%rax, " VM_CARRY "\n\t"
// The window, which holds the eight words above the block's last turn, takes both carries; RBX
// takes what that carries out.
#define VM_WINDOW_TAKES_CARRIES \
  "movq " VM_CARRY              \
  ", %%rax\n\t"                 \
  "addq " VM_BLOCK_CARRY        \
  ", %%rax\n\t"                 \
  "addq %%rax, %%r8\n\t"        \
  "adcq $0, %%r9\n\t"           \
  "adcq $0, %%r10\n\t"          \
  "adcq $0, %%r11\n\t"          \
  "adcq $0, %%r12\n\t"          \
  "adcq $0, %%r13\n\t"          \
  "adcq $0, %%r14\n\t"          \
  "adcq $0, %%r15\n\t"          \
  "movl $0, %%ebx\n\t"          \
  "adcq $0, %%rbx\n\t"
// Where the sum has no words yet, the window is stored; elsewhere added.
#define VM_STORE_WINDOW       \
  "movq %%r8, 64(%[t])\n\t"   \
  "movq %%r9, 72(%[t])\n\t"   \
  "movq %%r10, 80(%[t])\n\t"  \
  "movq %%r11, 88(%[t])\n\t"  \
  "movq %%r12, 96(%[t])\n\t"  \
  "movq %%r13, 104(%[t])\n\t" \
  "movq %%r14, 112(%[t])\n\t" \
  "movq %%r15, 120(%[t])\n\t"
#define VM_ADD_WINDOW         \
  "addq %%r8, 64(%[t])\n\t"   \
  "adcq %%r9, 72(%[t])\n\t"   \
  "adcq %%r10, 80(%[t])\n\t"  \
  "adcq %%r11, 88(%[t])\n\t"  \
  "adcq %%r12, 96(%[t])\n\t"  \
  "adcq %%r13, 104(%[t])\n\t" \
  "adcq %%r14, 112(%[t])\n\t" \
  "adcq %%r15, 120(%[t])\n\t" \
  "adcq $0, %%rbx\n\t"
#define VM_END_BLOCK "movq %%rbx, " VM_BLOCK_CARRY "\n\t"
#define VM_CLOBBERS \
  "rax", "rbx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "cc", "memory"

// The blocks of rows. Block i takes eight words of the multipliers against all of v, turn by turn
// of eight columns; `sum` starts at the sum's word 8i, and v at the operand, n / 8 turns long.

/// The first block of a product, where the sum has no words yet.
void MultiplyFirstBlock(MutableWordSpan sum, const Word* v, BlockState& state) {
  Word* t = sum.data();
  __asm__ volatile(VM_CLEAR_WINDOW "1:\n\t" VM_TURN(
                       VM_ROW_STORING) "decq " VM_TURNS_LEFT
                                       "\n\t"
                                       "jz 2f\n\t" VM_NEXT_TURN
                                       "jmp 1b\n"
                                       "2:\n\t" VM_WINDOW_TAKES_CARRIES VM_STORE_WINDOW VM_END_BLOCK
                   : [t] "+r"(t), [v] "+r"(v)
                   : [state] "r"(&state)
                   : VM_CLOBBERS);
}

// A block after the first: the window starts from the sum's words; its first turn takes
// `first_row`, the later turns add to the words the block before left, and `window_end` then puts
// the window into the sum.
#define VM_LATER_BLOCK(first_row, window_end)                                                      \
  Word* t = sum.data();                                                                            \
  __asm__ volatile(VM_LOAD_WINDOW VM_TURN(first_row) "1:\n\t" VM_NEXT_TURN VM_TURN(VM_ROW_KEEPING) \
                       VM_ADD_LEAVING "decq " VM_TURNS_LEFT                                        \
                                      "\n\t"                                                       \
                                      "jnz 1b\n\t" VM_WINDOW_TAKES_CARRIES window_end VM_END_BLOCK \
                   : [t] "+r"(t), [v] "+r"(v)                                                      \
                   : [state] "r"(&state)                                                           \
                   : VM_CLOBBERS)

/// A later block of a product: the window starts from the sum's words, which its first turn then
/// replaces; the later turns add to the words the block before left.
void MultiplyBlock(MutableWordSpan sum, const Word* v, BlockState& state) {
  VM_LATER_BLOCK(VM_ROW_STORING, VM_STORE_WINDOW);
}

/// A block of Montgomery's reduction of the sum by v = m: its first turn makes the multipliers
/// that clear the block's eight words.
void ReduceBlock(MutableWordSpan sum, const Word* v, BlockState& state) {
  VM_LATER_BLOCK(VM_ROW_REDUCING, VM_ADD_WINDOW);
}

// Each product of two different words of a 16-word number once, for a square: three turns of eight
// rows with the window in R8 to R15, as in a product. Column x of the sum is in register x mod 8
// while it is in the window. Row r of a turn multiplies word M + r by the words V + j, where the
// triangles of the two halves take only those above the multiplier (j > r) and the turn between
// them all eight; the window then holds columns C + r to C + r + 7, and column C + r, complete,
// leaves at the row's start, or, in a whole row, after its first product. RCX holds zero.
#define VM_PRODUCT(V, j, low, high)                                                               \
  "mulxq " #V "*8+" #j "*8(%[a]), %%rax, %%rbx\n\tadcxq %%rax, %%" low "\n\tadoxq %%rbx, %%" high \
  "\n\t"
// Row r of a triangle takes the products from word r + 1 on: row r's are row r + 1's after one
// more.
#define VM_TRIANGLE_PRODUCTS_0(V, W0, W1, W2, W3, W4, W5, W6, W7) \
  VM_PRODUCT(V, 1, W1, W2) VM_TRIANGLE_PRODUCTS_1(V, W0, W1, W2, W3, W4, W5, W6, W7)
#define VM_TRIANGLE_PRODUCTS_1(V, W0, W1, W2, W3, W4, W5, W6, W7) \
  VM_PRODUCT(V, 2, W2, W3) VM_TRIANGLE_PRODUCTS_2(V, W0, W1, W2, W3, W4, W5, W6, W7)
#define VM_TRIANGLE_PRODUCTS_2(V, W0, W1, W2, W3, W4, W5, W6, W7) \
  VM_PRODUCT(V, 3, W3, W4) VM_TRIANGLE_PRODUCTS_3(V, W0, W1, W2, W3, W4, W5, W6, W7)
#define VM_TRIANGLE_PRODUCTS_3(V, W0, W1, W2, W3, W4, W5, W6, W7) \
  VM_PRODUCT(V, 4, W4, W5) VM_TRIANGLE_PRODUCTS_4(V, W0, W1, W2, W3, W4, W5, W6, W7)
#define VM_TRIANGLE_PRODUCTS_4(V, W0, W1, W2, W3, W4, W5, W6, W7) \
  VM_PRODUCT(V, 5, W5, W6) VM_TRIANGLE_PRODUCTS_5(V, W0, W1, W2, W3, W4, W5, W6, W7)
#define VM_TRIANGLE_PRODUCTS_5(V, W0, W1, W2, W3, W4, W5, W6, W7) \
  VM_PRODUCT(V, 6, W6, W7) VM_TRIANGLE_PRODUCTS_6(V, W0, W1, W2, W3, W4, W5, W6, W7)
#define VM_TRIANGLE_PRODUCTS_6(V, W0, W1, W2, W3, W4, W5, W6, W7) \
  VM_PRODUCT(V, 7, W7, W0) VM_TRIANGLE_PRODUCTS_7(V, W0, W1, W2, W3, W4, W5, W6, W7)
#define VM_TRIANGLE_PRODUCTS_7(V, W0, W1, W2, W3, W4, W5, W6, W7) ""
// The multiplier of row r; the carry of the low halves into the window's top, which took the last
// high half.
#define VM_TAKE_WORD(M, r) "movq " #M "*8+" #r "*8(%[a]), %%rdx\n\t"
#define VM_ABSORB(top) "adcxq %%rcx, %%" top "\n\t"
// The leaving column stored and its register cleared to become the window's top: by a XOR before
// a row of the triangle, which clears both carry flags too, and by a move, which keeps them,
// within a whole row.
#define VM_LEAVE_CLEARING(C, r, W0) \
  "movq %%" W0 ", " #C "*8+" #r "*8(%[t])\n\txorl %%" W0 "d, %%" W0 "d\n\t"
#define VM_LEAVE_KEEPING(C, r, W0) \
  "movq %%" W0 ", " #C "*8+" #r "*8(%[t])\n\tmovq %%rcx, %%" W0 "\n\t"
#define VM_TRIANGLE_ROW(M, V, C, r, W0, W1, W2, W3, W4, W5, W6, W7) \
  VM_LEAVE_CLEARING(C, r, W0)                                       \
  VM_TAKE_WORD(M, r) VM_TRIANGLE_PRODUCTS_##r(V, W0, W1, W2, W3, W4, W5, W6, W7) VM_ABSORB(W0)
#define VM_WHOLE_ROW(M, V, C, r, W0, W1, W2, W3, W4, W5, W6, W7)                     \
  VM_TAKE_WORD(M, r)                                                                 \
  "xorl %%eax, %%eax\n\t" VM_PRODUCT(V, 0, W0, W1) VM_LEAVE_KEEPING(C, r, W0)        \
      VM_PRODUCT(V, 1, W1, W2) VM_PRODUCT(V, 2, W2, W3) VM_PRODUCT(V, 3, W3, W4)     \
          VM_PRODUCT(V, 4, W4, W5) VM_PRODUCT(V, 5, W5, W6) VM_PRODUCT(V, 6, W6, W7) \
              VM_PRODUCT(V, 7, W7, W0) VM_ABSORB(W0)
#define VM_LOW_TRIANGLE_ROW(r, ...) VM_TRIANGLE_ROW(0, 0, 0, r, __VA_ARGS__)
#define VM_MIDDLE_ROW(r, ...) VM_WHOLE_ROW(0, 8, 8, r, __VA_ARGS__)
#define VM_HIGH_TRIANGLE_ROW(r, ...) VM_TRIANGLE_ROW(8, 8, 16, r, __VA_ARGS__)

/// The cross products of a square of 16 words: the window that the middle turn leaves is where the
/// high triangle begins, so that no word of the sum is loaded, and each is stored once.
void CrossProductsOfSixteen(MutableWordSpan square, const Word* a) {
  __asm__ volatile("xorl %%ecx, %%ecx\n\t" VM_CLEAR_WINDOW VM_TURN(VM_LOW_TRIANGLE_ROW)
                       VM_TURN(VM_MIDDLE_ROW) VM_TURN(VM_HIGH_TRIANGLE_ROW)
                           "movq %%r8, 192(%[t])\n\t"
                           "movq %%r9, 200(%[t])\n\t"
                           "movq %%r10, 208(%[t])\n\t"
                           "movq %%r11, 216(%[t])\n\t"
                           "movq %%r12, 224(%[t])\n\t"
                           "movq %%r13, 232(%[t])\n\t"
                           "movq %%r14, 240(%[t])\n\t"
                           "movq %%r15, 248(%[t])\n\t"
                   :
                   : [t] "r"(square.data()), [a] "r"(a)
                   : "rax", "rbx", "rcx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14",
                     "r15", "cc", "memory");
}

#undef VM_HIGH_TRIANGLE_ROW
#undef VM_MIDDLE_ROW
#undef VM_LOW_TRIANGLE_ROW
#undef VM_WHOLE_ROW
#undef VM_TRIANGLE_ROW
#undef VM_LEAVE_KEEPING
#undef VM_LEAVE_CLEARING
#undef VM_ABSORB
#undef VM_TAKE_WORD
#undef VM_TRIANGLE_PRODUCTS_7
#undef VM_TRIANGLE_PRODUCTS_6
#undef VM_TRIANGLE_PRODUCTS_5
#undef VM_TRIANGLE_PRODUCTS_4
#undef VM_TRIANGLE_PRODUCTS_3
#undef VM_TRIANGLE_PRODUCTS_2
#undef VM_TRIANGLE_PRODUCTS_1
#undef VM_TRIANGLE_PRODUCTS_0
#undef VM_PRODUCT
#undef VM_CLOBBERS
#undef VM_LATER_BLOCK
#undef VM_END_BLOCK
#undef VM_ADD_WINDOW
#undef VM_STORE_WINDOW
#undef VM_WINDOW_TAKES_CARRIES
#undef VM_ADD_LEAVING
#undef VM_NEXT_TURN
#undef VM_CLEAR_WINDOW
#undef VM_LOAD_WINDOW
#undef VM_TURN
#undef VM_ROW_REDUCING
#undef VM_ROW_KEEPING
#undef VM_ROW_STORING
#undef VM_KEEP_LEAVING
#undef VM_STORE_LEAVING
#undef VM_MAKE_MULTIPLIER
#undef VM_TAKE_MULTIPLIER
#undef VM_ROW
#undef VM_WORD
#undef VM_ZERO
#undef VM_BLOCK_CARRY
#undef VM_NEGATED_INVERSE
#undef VM_TURNS_LEFT
#undef VM_CARRY

}  // namespace

void CrossProductsInWindows(Word* square, const Word* a) {
  CrossProductsOfSixteen({square, 32}, a);
}

void MultiplyInWindows(Word* product, const Word* a, const Word* b, size_t n) {
  const MutableWordSpan sum(product, 2 * n + 1);
  BlockState state = StartState(0);
  for (size_t block = 0; block < n / 8; ++block) {
    std::copy_n(&a[8 * block], 8, state.multipliers);
    state.carry = 0;
    if (block == 0) {
      state.turns_left = n / 8;
      MultiplyFirstBlock(sum, b, state);
    } else {
      state.turns_left = n / 8 - 1;
      MultiplyBlock(sum.subspan(8 * block), b, state);
    }
  }
  // The product has 2n words, so the last block carries nothing out.
  product[2 * n] = 0;
  if (WipeFlag()) SecureZero(&state, sizeof state);
}

void ReduceInWindows(Word* t, const Word* m, size_t n, Word negated_inverse) {
  const MutableWordSpan sum(t, 2 * n + 1);
  BlockState state = StartState(negated_inverse);
  for (size_t block = 0; block < n / 8; ++block) {
    state.carry = 0;
    state.turns_left = n / 8 - 1;
    ReduceBlock(sum.subspan(8 * block), m, state);
  }
  t[2 * n] = state.block_carry;
  if (WipeFlag()) SecureZero(&state, sizeof state);
}

}  // namespace vellumark::montgomery

#endif
