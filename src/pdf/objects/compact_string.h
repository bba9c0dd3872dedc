#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

namespace vellumark {

/// A byte string of 16 bytes, 15 of them usable in place. A document has millions of tokens, nearly
/// all that short, and a ByteString for each would multiply its memory by five.
class CompactString {
 public:
  CompactString() = default;
  explicit CompactString(std::string_view text) {
    if (text.size() < bytes_.size()) {
      std::copy(text.begin(), text.end(), bytes_.begin());
      bytes_.back() = static_cast<char>(text.size());
    } else {
      PlaceOnHeap(text);
    }
  }
  CompactString(const CompactString& other) : CompactString(other.view()) {}
  CompactString(CompactString&& other) noexcept : bytes_(std::exchange(other.bytes_, {})) {}
  CompactString& operator=(CompactString other) noexcept {
    bytes_.swap(other.bytes_);
    return *this;
  }
  ~CompactString() {
    if (!empty()) Release();
  }

  void Assign(std::string_view text) {
    if (on_heap() || text.size() >= bytes_.size() || Holds(text)) {
      *this = CompactString(text);
      return;
    }
    // In place, since tokens are assigned by the million; clearing first leaves nothing of the old
    // text. The bytes go straight in: gathering them elsewhere and moving all 16 at once would
    // stall the processor on every token.
    bytes_ = {};
    std::copy(text.begin(), text.end(), bytes_.begin());
    bytes_.back() = static_cast<char>(text.size());
  }
  bool empty() const { return bytes_.back() == 0; }
  std::string_view view() const {
    if (!on_heap()) return {bytes_.data(), static_cast<size_t>(bytes_.back())};
    uint32_t size;
    std::memcpy(&size, &bytes_[sizeof(char*)], sizeof size);
    return {block(), size};
  }

 private:
  static constexpr char kOnHeap = 16;

  bool on_heap() const { return bytes_.back() == kOnHeap; }
  bool Holds(std::string_view text) const {
    const std::less<const char*> before;
    return !before(text.data(), bytes_.data()) &&
           before(text.data(), bytes_.data() + bytes_.size());
  }
  char* block() const {
    char* block;
    std::memcpy(&block, bytes_.data(), sizeof block);
    return block;
  }
  void PlaceOnHeap(std::string_view text);
  void Release();

  /// The text, and its length in the last byte; or a pointer, a length and kOnHeap.
  std::array<char, 16> bytes_{};
};

}  // namespace vellumark
