/*
 * Computes an Argon2 tag. Hash checks the parameters, condenses them and the input texts into a
 * BLAKE2b seed, and hands that to a Memory, whose calls must come in the order Allocate, Fill,
 * Tag. Fill expands the seed into two blocks per lane, then derives the others from their
 * predecessor and one block chosen among those already computed. Tag folds the last column into
 * one block and hashes it to the wanted length.
 */
#include "crypto/hash/argon2.h"

#include <algorithm>
#include <bit>
#include <new>
#include <vector>

#include "crypto/hash/blake2b.h"

namespace vellumark {
namespace {

constexpr uint32_t kVersion = 0x13;
constexpr uint64_t kSlices = 4;
constexpr int kMaxLanes = (1 << 24) - 1;
constexpr size_t kBlockWords = 128;
using Block = std::array<uint64_t, kBlockWords>;

ByteString Le32(uint64_t value) {
  ByteString out;
  StoreLe(out.Extend(4).data(), static_cast<uint32_t>(value));
  return out;
}

/// H' of RFC 9106 section 3.3.
ByteString HashLong(std::string_view input, size_t length) {
  Blake2b hash(std::min(length, Blake2b::kMaxSize));
  hash.Update(Le32(length));
  hash.Update(input);
  ByteString out;
  // A link gives out only its first 32 bytes but feeds the next hash whole. The loop leaves 33 to
  // 64 bytes to the last hash: for 1024 bytes, 30 links give 960 and the last hash 64.
  while (length - out.size() > Blake2b::kMaxSize) {
    const ByteString link = hash.Final();
    out.Append(link.view().substr(0, 32));
    hash = Blake2b(std::min(length - out.size(), Blake2b::kMaxSize));
    hash.Update(link);
  }
  out.Append(hash.Final());
  return out;
}

/// P of section 3.6, over eight pairs of words that lie `kStride` words apart.
template <size_t kStride>
void Permute(uint64_t* words) {
  // With stride 2 the sixteen words are adjacent and form a row. With stride 16 the pairs run down
  // a column, so that word 5 is words[33].
  const auto at = [words](size_t i) -> uint64_t& { return words[i / 2 * kStride + i % 2]; };
  const auto step = [](uint64_t& sum, uint64_t addend, uint64_t& rotated, int bits) {
    sum += addend + 2 * (sum & 0xFFFFFFFF) * (addend & 0xFFFFFFFF);
    rotated = std::rotr(rotated ^ sum, bits);
  };
  Blake2b::Round([&](size_t a, size_t b, size_t c, size_t d, size_t) {
    step(at(a), at(b), at(d), 32);
    step(at(c), at(d), at(b), 24);
    step(at(a), at(b), at(d), 16);
    step(at(c), at(d), at(b), 63);
  });
}

/// target ^= G(x, y), section 3.5.
void FillBlock(Block& target, const Block& x, const Block& y) {
  Block mixed;
  for (size_t i = 0; i < kBlockWords; ++i) {
    mixed[i] = x[i] ^ y[i];
    // G is the XOR of the block before and after the permutations, so the target takes both.
    // Blocks start zeroed, which makes this a plain store in the first pass; later passes mix into
    // the old contents.
    target[i] ^= mixed[i];
  }
  for (size_t row = 0; row < 8; ++row) Permute<2>(&mixed[16 * row]);
  for (size_t column = 0; column < 8; ++column) Permute<16>(&mixed[2 * column]);
  for (size_t i = 0; i < kBlockWords; ++i) target[i] ^= mixed[i];
}

/// The matrix of blocks of one computation.
class Memory {
 public:
  // Rounds the memory down to whole segments: 100 KiB in 3 lanes gives segments of 8 blocks and 96
  // blocks in all. The parameters must have been checked, as zero lanes would divide by zero, and
  // must outlive this object.
  explicit Memory(const Argon2& params)
      : params_(params),
        lanes_(params.lanes),
        segment_length_(params.memory_kib / (kSlices * lanes_)),
        lane_length_(kSlices * segment_length_) {}
  ~Memory() { SecureZero(blocks_.data(), blocks_.size() * sizeof(Block)); }

  /// A key file chooses the size, so not having it is an ordinary failure.
  Status Allocate() {
    try {
      blocks_.resize(lanes_ * lane_length_);
    } catch (const std::bad_alloc&) {
      return error::kOutOfMemory;
    }
    return Status::Ok();
  }

  void Fill(std::string_view seed) {
    for (uint64_t lane = 0; lane < lanes_; ++lane) {
      for (uint64_t column = 0; column < 2; ++column) {
        const ByteString bytes = HashLong(Concat(seed, Le32(column), Le32(lane)), sizeof(Block));
        for (size_t i = 0; i < kBlockWords; ++i)
          At(lane, column)[i] = LoadLe<uint64_t>(bytes.data() + 8 * i);
      }
    }
    for (uint64_t pass = 0; pass < static_cast<uint64_t>(params_.passes); ++pass) {
      // The slice loop is outside the lane loop because a block may refer to other lanes, where
      // only completed segments are eligible.
      for (uint64_t slice = 0; slice < kSlices; ++slice) {
        for (uint64_t lane = 0; lane < lanes_; ++lane) FillSegment(pass, slice, lane);
      }
    }
  }

  ByteString Tag() {
    WipedArray<uint8_t, sizeof(Block)> last;
    for (size_t i = 0; i < kBlockWords; ++i) {
      uint64_t word = 0;
      for (uint64_t lane = 0; lane < lanes_; ++lane) word ^= At(lane, lane_length_ - 1)[i];
      StoreLe(&last[8 * i], word);
    }
    return HashLong(AsText(last), params_.tag_length);
  }

 private:
  // The column wraps round, so that the predecessor of column 0 is the last block of the lane.
  Block& At(uint64_t lane, uint64_t column) {
    return blocks_[lane * lane_length_ + column % lane_length_];
  }

  /// Section 3.4.1.2.
  Block Addresses(uint64_t pass, uint64_t slice, uint64_t lane, uint64_t index) const {
    const Block input = {pass,
                         lane,
                         slice,
                         blocks_.size(),
                         static_cast<uint64_t>(params_.passes),
                         static_cast<uint64_t>(params_.type),
                         index / kBlockWords + 1};
    Block once{}, twice{};
    FillBlock(once, {}, input);
    FillBlock(twice, {}, once);
    return twice;
  }

  void FillSegment(uint64_t pass, uint64_t slice, uint64_t lane) {
    const bool independent = params_.type == Argon2Type::kArgon2i ||
                             (params_.type == Argon2Type::kArgon2id && pass == 0 && slice < 2);
    const bool very_first = pass == 0 && slice == 0;
    const uint64_t first_index = very_first ? 2 : 0;
    // In later passes the other three segments all count as finished, since those after this one
    // still hold the previous pass. The oldest of them then begins right after the current
    // segment.
    const uint64_t finished = (pass == 0 ? slice : kSlices - 1) * segment_length_;
    const uint64_t oldest = pass == 0 ? 0 : (slice + 1) * segment_length_;
    Block addresses{};
    for (uint64_t index = first_index; index < segment_length_; ++index) {
      const uint64_t column = slice * segment_length_ + index;
      const Block& previous = At(lane, column + lane_length_ - 1);
      // The very first segment starts at index 2, so testing for multiples of 128 alone would
      // leave its first addresses zero.
      if (independent && (index == first_index || index % kBlockWords == 0)) {
        addresses = Addresses(pass, slice, lane, index);
      }
      const uint64_t random = independent ? addresses[index % kBlockWords] : previous[0];

      // Section 3.4.2.
      const uint64_t other_lane = very_first ? lane : (random >> 32) % lanes_;
      // The number of blocks to choose from, which leaves out the predecessor in the same lane. At
      // index 2 of the very first segment it is 1, so block 0 is the only choice.
      const uint64_t area = other_lane == lane ? finished + index - 1 : finished - (index == 0);
      const uint64_t j1 = random & 0xFFFFFFFF;
      // Squaring favours recent blocks. For an area of 10, a j1 of 0 gives offset 9, the newest,
      // 2^31 gives 7, and the largest j1 gives 0.
      const uint64_t offset = area - 1 - (area * (j1 * j1 >> 32) >> 32);
      FillBlock(At(lane, column), previous, At(other_lane, oldest + offset));
    }
  }

  const Argon2& params_;
  const uint64_t lanes_;
  const uint64_t segment_length_;
  const uint64_t lane_length_;
  std::vector<Block> blocks_;
};

}  // namespace

Status Argon2::Hash(std::string_view password, ByteString& tag) const {
  // Eight blocks per lane make segments of at least two, which leaves room for the two seeded
  // columns and keeps the reference area above zero.
  if (type < Argon2Type::kArgon2d || type > Argon2Type::kArgon2id || passes < 1 || lanes < 1 ||
      lanes > kMaxLanes || memory_kib < 8 * lanes || tag_length < 4) {
    return error::kOutOfRange;
  }
  Blake2b hash;
  for (const int value :
       {lanes, tag_length, memory_kib, passes, int{kVersion}, static_cast<int>(type)}) {
    hash.Update(Le32(value));
  }
  // Each text follows its length, so moving a byte from one text to the next changes the seed.
  for (const std::string_view text : {password, salt, secret, associated_data}) {
    hash.Update(Le32(text.size()));
    hash.Update(text);
  }

  Memory memory(*this);
  VM_TRY(memory.Allocate());
  memory.Fill(hash.Final());
  tag = memory.Tag();
  return Status::Ok();
}

}  // namespace vellumark
