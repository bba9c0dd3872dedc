#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "core/inline_string.h"

namespace vellumark {

/// A header name and value, as HTTP/2 carries them.
struct HeaderField {
  ByteString name;
  ByteString value;

  friend bool operator==(const HeaderField&, const HeaderField&) = default;
};

/// The header table of one direction of an HTTP/2 connection (RFC 7541 2.3): the 61 static
/// entries at indexes 1 to 61, then the dynamic entries, newest first, within a size limit.
class HpackTable {
 public:
  /// The size that both ends start from (RFC 7540 6.5.2).
  static constexpr size_t kDefaultSize = 4096;

  /// The entry at `index`, or null for 0 and past the last entry.
  const HeaderField* Get(size_t index) const;
  /// The first index whose name and value both match, or 0.
  size_t FindEntry(std::string_view name, std::string_view value) const;
  /// The first index whose name matches, or 0.
  size_t FindName(std::string_view name) const;
  /// Adds an entry at the front of the dynamic entries, then evicts to the limit; an entry larger
  /// than the limit empties the table (RFC 7541 4.4).
  void Insert(std::string_view name, std::string_view value);
  /// Sets the limit and evicts the oldest entries beyond it.
  void SetLimit(size_t limit);
  size_t limit() const { return limit_; }
  /// The sum of name, value and 32 over the dynamic entries (RFC 7541 4.1).
  size_t dynamic_size() const { return dynamic_size_; }
  size_t entry_count() const { return 61 + dynamic_.size(); }

 private:
  void Evict();

  std::deque<HeaderField> dynamic_;
  size_t dynamic_size_ = 0;
  size_t limit_ = kDefaultSize;
};

namespace HpackCodec {

/// RFC 7541 5.1: the value in a prefix of `prefix_bits`, below the `flags` of the first byte.
void EncodeInteger(uint64_t value, int prefix_bits, uint8_t flags, ByteString& out);
/// Fails at the end of the data and for a value past 2^31 - 1.
Status DecodeInteger(std::string_view& data, int prefix_bits, uint64_t& value);
/// RFC 7541 5.2; Huffman-coded when `huffman` and every byte is printable ASCII.
void EncodeString(std::string_view text, bool huffman, ByteString& out);
Status DecodeString(std::string_view& data, ByteString& out);

/// RFC 7541 5.2 and Appendix B: the code of each byte, filled with 1 bits to a whole byte.
void HuffmanEncode(std::string_view data, ByteString& out);
/// Fails for a code that names no symbol, for the end-of-string code, and for a fill longer than
/// seven bits or not all ones.
Status HuffmanDecode(std::string_view data, ByteString& out);

}  // namespace HpackCodec

/// Encodes the header blocks that the client sends. Its table never grows past the smaller of
/// 4096 and the size that the peer allows; a smaller size is announced in the next block.
class HpackEncoder {
 public:
  /// The peer's SETTINGS_HEADER_TABLE_SIZE.
  void SetPeerLimit(size_t size);
  /// `without_indexing` is a comma-separated list of names (any case) sent as literals that never
  /// enter the table.
  void Encode(const std::vector<HeaderField>& headers, bool huffman,
              std::string_view without_indexing, ByteString& out);
  const HpackTable& table() const { return table_; }

 private:
  HpackTable table_;
  bool announce_limit_ = false;
};

/// Decodes the header blocks that the peer sends. The peer encodes against the size that this end
/// announces, which is the default of 4096: a size update above it is a compression error.
class HpackDecoder {
 public:
  /// kHttpProtocol for a block that is not valid HPACK, which is a connection error of the type
  /// COMPRESSION_ERROR (RFC 7541 2.3.3, 4.2, 5.2; RFC 7540 4.3). The fields are appended.
  /// kHttpProtocol too, with list_too_large() set, once the fields, counted as
  /// SETTINGS_MAX_HEADER_LIST_SIZE counts them (RFC 9113 6.5.2), pass `max_list_size`: decoding
  /// stops there, so that references to a large entry cannot expand without bound; the table is
  /// then no longer in step with the peer's.
  Status Decode(std::string_view block, std::vector<HeaderField>& fields,
                size_t max_list_size = SIZE_MAX);
  bool list_too_large() const { return list_too_large_; }
  const HpackTable& table() const { return table_; }
  /// The dynamic table size updates of the last block, in order; the first two, as RFC 7541 4.2
  /// has a peer send no more (the smallest, then the final size).
  const std::vector<size_t>& size_updates() const { return size_updates_; }

 private:
  HpackTable table_;
  bool list_too_large_ = false;
  std::vector<size_t> size_updates_;
};

}  // namespace vellumark
