/*
 * Turns lists of header fields into compressed HTTP/2 header blocks and back. Encoder and decoder
 * each keep their own table, which changes as fields pass through, so blocks must be decoded in
 * the order they were encoded, with none skipped. For each field the encoder picks a table index
 * or a literal, and the decoder tells these apart by the top bits of the first byte; both insert
 * the same literals, which keeps their indexes equal. The integer and string decoders take the
 * input view by reference and move it past what they read, so each step starts where the last one
 * stopped.
 */
#include "http/http2/hpack.h"

#include <algorithm>
#include <array>

#include "core/string_util.h"
#include "http/errors.h"

namespace vellumark {
namespace {

struct HpackStaticEntry {
  std::string_view name;
  std::string_view value;
};

// The code sits in the low `length` bits and is sent from its highest bit down.
struct HuffmanCode {
  uint32_t code;
  int length;
};

#include "http/http2/hpack_tables.inc"

constexpr size_t kEntryOverhead = 32;
constexpr uint64_t kMaxInteger = 0x7FFFFFFF;
constexpr int kEndOfString = 256;

// The decoder also measures the header list with this sum. A one-byte name with a three-byte value
// counts 1 + 3 + 32 = 36.
size_t EntrySize(std::string_view name, std::string_view value) {
  return name.size() + value.size() + kEntryOverhead;
}

// The decoding tree of the Huffman code: node 0 is the root; a child below 0 is a leaf holding
// the symbol -child - 1, and 0 means no code goes that way.
struct HuffmanTree {
  std::vector<std::array<int, 2>> nodes{{0, 0}};

  // Walks each code from its top bit, adding inner nodes on the way; the last bit becomes the
  // leaf. The end-of-string code is entered too, so that the decoder can recognise and refuse it.
  HuffmanTree() {
    for (int symbol = 0; symbol <= kEndOfString; ++symbol) {
      const HuffmanCode& code = kHuffmanCodes[symbol];
      int node = 0;
      for (int bit = code.length - 1; bit > 0; --bit) {
        const int way = (code.code >> bit) & 1;
        if (nodes[node][way] == 0) {
          // The size is taken before the push, so it is the index of the node about to be added.
          nodes[node][way] = static_cast<int>(nodes.size());
          nodes.push_back({0, 0});
        }
        node = nodes[node][way];
      }
      // The extra -1 keeps symbol 0 apart from the 0 that means no code: symbol 0 is stored as -1,
      // symbol 65 as -66.
      nodes[node][code.code & 1] = -symbol - 1;
    }
  }
};

const HuffmanTree& Tree() {
  static const HuffmanTree tree;
  return tree;
}

Status CompressionError() { return error::kHttpProtocol; }

}  // namespace

// The pointer refers into the table, so it must not be used after the entry is evicted; callers
// copy what they need before they insert.
const HeaderField* HpackTable::Get(size_t index) const {
  static const std::vector<HeaderField> kStatic = [] {
    std::vector<HeaderField> fields;
    for (const HpackStaticEntry& entry : kHpackStaticTable) {
      fields.push_back({ByteString(entry.name), ByteString(entry.value)});
    }
    return fields;
  }();
  if (index == 0) return nullptr;
  if (index <= kStatic.size()) return &kStatic[index - 1];
  // With 61 static entries, index 62 becomes 0, the newest dynamic entry.
  index -= kStatic.size() + 1;
  return index < dynamic_.size() ? &dynamic_[index] : nullptr;
}

size_t HpackTable::FindEntry(std::string_view name, std::string_view value) const {
  for (size_t index = 1; index <= entry_count(); ++index) {
    // Get is not null here as long as the static table holds the 61 entries that entry_count()
    // assumes.
    const HeaderField* field = Get(index);
    if (field->name.view() == name && field->value.view() == value) return index;
  }
  return 0;
}

size_t HpackTable::FindName(std::string_view name) const {
  for (size_t index = 1; index <= entry_count(); ++index) {
    if (Get(index)->name.view() == name) return index;
  }
  return 0;
}

void HpackTable::Insert(std::string_view name, std::string_view value) {
  const size_t size = EntrySize(name, value);
  if (size > limit_) {
    dynamic_.clear();
    dynamic_size_ = 0;
    return;
  }
  dynamic_.push_front({ByteString(name), ByteString(value)});
  dynamic_size_ += size;
  // Eviction takes from the back, and the new entry alone fits the limit, so it is never the one
  // removed.
  Evict();
}

void HpackTable::SetLimit(size_t limit) {
  limit_ = limit;
  Evict();
}

void HpackTable::Evict() {
  while (dynamic_size_ > limit_ && !dynamic_.empty()) {
    dynamic_size_ -= EntrySize(dynamic_.back().name, dynamic_.back().value);
    dynamic_.pop_back();
  }
}

namespace HpackCodec {

// The bits of `flags` inside the prefix must be zero, as the value is merged into them. With a
// 7-bit prefix and no flags, 300 gives 0x7F, then 300 - 127 = 173 as 0xAD (the low seven bits, 45,
// plus the continuation bit) and 0x01.
void EncodeInteger(uint64_t value, int prefix_bits, uint8_t flags, ByteString& out) {
  const uint64_t max_prefix = (uint64_t{1} << prefix_bits) - 1;
  if (value < max_prefix) {
    out.AppendChar(static_cast<char>(flags | value));
    return;
  }
  out.AppendChar(static_cast<char>(flags | max_prefix));
  value -= max_prefix;
  while (value >= 128) {
    out.AppendChar(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  // Written even when the remainder is 0: a full prefix tells the decoder to read on, so 127 in
  // seven bits is 0x7F 0x00.
  out.AppendChar(static_cast<char>(value));
}

Status DecodeInteger(std::string_view& data, int prefix_bits, uint64_t& value) {
  if (data.empty()) return CompressionError();
  const uint64_t max_prefix = (uint64_t{1} << prefix_bits) - 1;
  value = static_cast<uint8_t>(data[0]) & max_prefix;
  data.remove_prefix(1);
  if (value < max_prefix) return Status::Ok();
  for (int shift = 0;; shift += 7) {
    // At most five bytes may follow the prefix, at shifts 0 to 28. This bounds padding with zero
    // groups, which the value check alone would not stop, and keeps the sum far below 64 bits.
    if (data.empty() || shift > 28) return CompressionError();
    const auto byte = static_cast<uint8_t>(data[0]);
    data.remove_prefix(1);
    value += uint64_t{byte & 0x7Fu} << shift;
    if (value > kMaxInteger) return CompressionError();
    if (!(byte & 0x80)) return Status::Ok();
  }
}

void HuffmanEncode(std::string_view data, ByteString& out) {
  uint64_t bits = 0;
  int count = 0;
  for (const char c : data) {
    const HuffmanCode& code = kHuffmanCodes[static_cast<uint8_t>(c)];
    bits = (bits << code.length) | code.code;
    count += code.length;
    while (count >= 8) {
      count -= 8;
      // The cast keeps the low eight bits, so bits above them that were already written do no
      // harm.
      out.AppendChar(static_cast<char>(bits >> count));
    }
    bits &= (uint64_t{1} << count) - 1;
  }
  // With 5 bits left over, they move up by 3 and 0xFF >> 5 fills the low three with ones.
  if (count > 0) out.AppendChar(static_cast<char>((bits << (8 - count)) | (0xFF >> count)));
}

Status HuffmanDecode(std::string_view data, ByteString& out) {
  const auto& nodes = Tree().nodes;
  int node = 0;
  // The bits read since the last symbol, and whether all of them were ones.
  int pending = 0;
  bool all_ones = true;
  for (const char c : data) {
    for (int bit = 7; bit >= 0; --bit) {
      const int one = (static_cast<uint8_t>(c) >> bit) & 1;
      const int child = nodes[node][one];
      ++pending;
      all_ones = all_ones && one;
      if (child == 0) return CompressionError();
      if (child > 0) {
        node = child;
        continue;
      }
      const int symbol = -child - 1;
      if (symbol == kEndOfString) return CompressionError();
      out.AppendChar(static_cast<char>(symbol));
      node = 0;
      pending = 0;
      all_ones = true;
    }
  }
  // Leftover bits are a fill, not a symbol. Input that ends right after a symbol has none pending
  // and passes.
  if (pending > 7 || !all_ones) return CompressionError();
  return Status::Ok();
}

void EncodeString(std::string_view text, bool huffman, ByteString& out) {
  const bool printable = std::all_of(text.begin(), text.end(), [](char c) {
    return static_cast<uint8_t>(c) >= 32 && static_cast<uint8_t>(c) <= 126;
  });
  if (huffman && printable) {
    // The length goes first and counts coded bytes, so the text is coded into a buffer of its own.
    ByteString coded;
    HuffmanEncode(text, coded);
    EncodeInteger(coded.size(), 7, 0x80, out);
    out.Append(coded);
    return;
  }
  EncodeInteger(text.size(), 7, 0, out);
  out.Append(text);
}

Status DecodeString(std::string_view& data, ByteString& out) {
  if (data.empty()) return CompressionError();
  // Read before DecodeInteger, which removes this byte from the view.
  const bool huffman = static_cast<uint8_t>(data[0]) & 0x80;
  uint64_t length = 0;
  VM_TRY(DecodeInteger(data, 7, length));
  if (length > data.size()) return CompressionError();
  const std::string_view text = data.substr(0, length);
  data.remove_prefix(length);
  out.Clear();
  if (huffman) return HuffmanDecode(text, out);
  out.Assign(text);
  return Status::Ok();
}

}  // namespace HpackCodec

void HpackEncoder::SetPeerLimit(size_t size) {
  const size_t limit = std::min(size, HpackTable::kDefaultSize);
  // Compared before SetLimit overwrites the old limit; an unchanged limit needs no announcement.
  if (limit != table_.limit()) announce_limit_ = true;
  table_.SetLimit(limit);
}

void HpackEncoder::Encode(const std::vector<HeaderField>& headers, bool huffman,
                          std::string_view without_indexing, ByteString& out) {
  if (announce_limit_) {
    // RFC 7541 4.2: a reduced size is signalled at the start of the next block.
    HpackCodec::EncodeInteger(table_.limit(), 5, 0x20, out);
    announce_limit_ = false;
  }
  std::vector<std::string_view> unindexed;
  for (std::string_view rest = without_indexing; !rest.empty();) {
    const std::string_view item = StringUtil::Trim(CutAtChar(rest, ','), " ");
    if (!item.empty()) unindexed.push_back(item);
  }
  for (const HeaderField& field : headers) {
    const bool no_index = std::any_of(unindexed.begin(), unindexed.end(), [&](std::string_view n) {
      return field.name.EqualsNoCase(n);
    });
    if (const size_t index = table_.FindEntry(field.name, field.value); index != 0) {
      HpackCodec::EncodeInteger(index, 7, 0x80, out);
      continue;
    }
    const size_t name_index = table_.FindName(field.name);
    if (name_index != 0) {
      // The prefix width goes with the pattern: 0x40 leaves six bits for the index, 0x00 leaves
      // four.
      HpackCodec::EncodeInteger(name_index, no_index ? 4 : 6, no_index ? 0x00 : 0x40, out);
    } else {
      // A name index of 0 says that the name follows as a string.
      out.AppendChar(no_index ? '\x00' : '\x40');
      HpackCodec::EncodeString(field.name, huffman, out);
    }
    HpackCodec::EncodeString(field.value, huffman, out);
    // The decoder inserts only for the 0x40 form, so inserting an unindexed field here would shift
    // every later index.
    if (!no_index) table_.Insert(field.name, field.value);
  }
}

// On failure, the fields decoded before the error stay in `fields`, and table changes made so far
// remain.
Status HpackDecoder::Decode(std::string_view block, std::vector<HeaderField>& fields,
                            size_t max_list_size) {
  bool field_seen = false;
  size_t list_size = 0;
  list_too_large_ = false;
  size_updates_.clear();
  // Counts the fields of this block only, not those already in `fields`. A total equal to the
  // limit still passes.
  const auto counted = [&](std::string_view name, std::string_view value) {
    list_size += EntrySize(name, value);
    list_too_large_ = list_size > max_list_size;
    return !list_too_large_;
  };
  while (!block.empty()) {
    const auto first = static_cast<uint8_t>(block[0]);
    if ((first & 0xE0) == 0x20) {
      // A size update comes only before the first field (RFC 7541 4.2), and never above what
      // this end allows.
      uint64_t size = 0;
      VM_TRY(HpackCodec::DecodeInteger(block, 5, size));
      if (field_seen || size > HpackTable::kDefaultSize) return CompressionError();
      table_.SetLimit(size);
      if (size_updates_.size() < 2) size_updates_.push_back(static_cast<size_t>(size));
      continue;
    }
    field_seen = true;
    HeaderField field;
    if (first & 0x80) {
      uint64_t index = 0;
      VM_TRY(HpackCodec::DecodeInteger(block, 7, index));
      const HeaderField* entry = table_.Get(index);
      // Covers index 0 as well, for which Get returns null.
      if (!entry) return CompressionError();
      if (!counted(entry->name, entry->value)) return CompressionError();
      fields.push_back(*entry);
      continue;
    }
    const bool indexing = first & 0x40;
    // Four bits also serve the never-indexed form, 0x10: its marker bit lies above the prefix, so
    // it is read like 0x00.
    const int prefix = indexing ? 6 : 4;
    uint64_t index = 0;
    VM_TRY(HpackCodec::DecodeInteger(block, prefix, index));
    if (index == 0) {
      VM_TRY(HpackCodec::DecodeString(block, field.name));
    } else {
      const HeaderField* entry = table_.Get(index);
      if (!entry) return CompressionError();
      // Copied, because the insert below may evict the entry that the name came from.
      field.name = entry->name;
    }
    VM_TRY(HpackCodec::DecodeString(block, field.value));
    if (!counted(field.name, field.value)) return CompressionError();
    // Must come before the move below, which empties the field.
    if (indexing) table_.Insert(field.name, field.value);
    fields.push_back(std::move(field));
  }
  return Status::Ok();
}

}  // namespace vellumark
