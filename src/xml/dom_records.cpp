/*
 * Writes single records and decides whether a buffer read from a file can serve as a DOM. The
 * check takes two passes: the first proves the framing of each record and collects the starts, the
 * second tests the links against those starts. The order matters, because the second pass relies
 * on lengths and strings that the first has proved.
 */
#include "xml/dom_records.h"

#include <algorithm>
#include <vector>

namespace vellumark::xml_record {
namespace {

bool IsWellFramed(std::string_view records, uint32_t record) {
  const char tag = Tag(records, record);
  const uint32_t length = Read(records, record, kLength);
  if (!IsNode(tag) && !IsPair(tag) && tag != kText) return false;
  // Comparing with the bytes left, rather than adding to `record`, cannot overflow. The header
  // test also keeps the second substr below in range.
  if (length <= HeaderSize(tag) || length > records.size() - record) return false;
  const std::string_view strings = records.substr(record, length).substr(HeaderSize(tag));
  // Padding counts too, but enough NULs mean that each string ends inside its record.
  return std::count(strings.begin(), strings.end(), '\0') >= (IsPair(tag) ? 2 : 1);
}

class LinkChecker {
 public:
  LinkChecker(std::string_view records, const std::vector<uint32_t>& starts)
      : records_(records), starts_(starts) {}

  // The tag alone is not enough: a "P" within some text would look like a namespace.
  bool Names(uint32_t offset, char tag) const {
    return Tag(records_, offset) == tag && IsStart(offset);
  }

  bool Check(uint32_t record) const {
    const auto field = [&](uint32_t name) { return Read(records_, record, name); };
    const char tag = Tag(records_, record);
    if (tag == kText) return true;
    if (tag == kAttribute) return Names(field(kAttributeNamespace), kNamespace);

    const uint32_t end = field(kEnd);
    // An end is 0 while open, the buffer's size for the last subtree, or a later record's start.
    if (end != 0 && end != records_.size() && !(end > record && IsStart(end))) return false;
    if (tag == kNamespace) return true;

    const uint32_t parent = field(kParent);
    // Parents must lie earlier, so a climb through them cannot circle.
    if (parent != 0 && !(parent < record && Names(parent, kElement))) return false;
    if (tag != kElement) return true;

    const uint32_t first = field(kFirstRecord);
    const uint32_t text = field(kTextRecord);
    return Names(field(kElementNamespace), kNamespace) &&
           (first == record || (first < record && Names(first, kNamespace))) &&
           (text == 0 || (text > record && Names(text, kText))) &&
           (field(kChildCount) == kEmptyTag || field(kChildCount) < starts_.size()) &&
           field(kNamespacesInScope) < starts_.size() &&
           field(kAttributeCount) == CountAttributes(record);
  }

 private:
  // The starts were collected front to back and are thus sorted, as the search requires.
  bool IsStart(uint32_t offset) const {
    return std::binary_search(starts_.begin(), starts_.end(), offset);
  }

  uint32_t CountAttributes(uint32_t record) const {
    uint32_t count = 0;
    while (Tag(records_, record = Next(records_, record)) == kAttribute) ++count;
    return count;
  }

  std::string_view records_;
  const std::vector<uint32_t>& starts_;
};

}  // namespace

uint32_t Append(StringBase& records, char tag, std::string_view first, std::string_view second) {
  const size_t offset = records.size();
  // An attribute id="a1" uses 12 + 2 + 1 + 2 + 1 = 18 bytes and is padded to 20. For a tag that is
  // no pair, `second` must be empty, as no room is counted for it.
  const size_t used = HeaderSize(tag) + first.size() + 1 + (IsPair(tag) ? second.size() + 1 : 0);
  const size_t length = (used + 3) & ~size_t{3};
  // The zero fill supplies the unset fields, the terminators and the padding.
  records.AppendRepeated(length, '\0');

  // Taken only now, since growing may move the buffer.
  char* record = records.data() + offset;
  record[0] = tag;
  StoreLe(record + kLength, static_cast<uint32_t>(length));
  char* terminator = std::copy(first.begin(), first.end(), record + HeaderSize(tag));
  std::copy(second.begin(), second.end(), terminator + 1);
  return static_cast<uint32_t>(offset);
}

bool AreSound(std::string_view records, uint32_t root) {
  std::vector<uint32_t> starts;
  for (uint32_t record = 0; record < records.size(); record = Next(records, record)) {
    if (!IsWellFramed(records, record)) return false;
    starts.push_back(record);
  }
  const LinkChecker links(records, starts);
  // Root 0 passes, as a DOM may hold no element. An empty buffer fails, having no record at 0.
  return links.Names(0, kNamespace) && (root == 0 || links.Names(root, kElement)) &&
         std::all_of(starts.begin(), starts.end(), [&](uint32_t at) { return links.Check(at); });
}

}  // namespace vellumark::xml_record
