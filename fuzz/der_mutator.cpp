// Changes one element of DER and corrects the lengths around it. This has a reader of its own, so
// that a fault in the library's cannot hide itself.

#include <string_view>
#include <vector>

#include "mutator.h"

namespace vellumark {
namespace {

constexpr char kBitString = 0x03;
constexpr char kOctetString = 0x04;
constexpr char kConstructed = 0x20;
constexpr size_t kNoParent = SIZE_MAX;

struct Element {
  // Offsets into the whole buffer: the tag, the first content byte and one past the last.
  size_t begin, content, end;
  // An index into the element list, or kNoParent at the top level.
  size_t parent;
};

// Appends the elements lying side by side in the range, reading one-byte tags. It stops at a zero
// tag or a length that does not fit, keeping those found before.
void ListSiblings(std::string_view der, size_t at, size_t end, size_t parent,
                  std::vector<Element>& out) {
  while (at + 2 <= end && der[at] != 0) {
    size_t content = at + 2;
    size_t length = static_cast<uint8_t>(der[at + 1]);
    if (length >= 0x80) {
      const size_t length_end = content + length - 0x80;
      // Accepts at most three length bytes, all inside the range, so content never passes end and
      // the subtraction below cannot wrap.
      if (length > 0x83 || length_end > end) return;
      for (length = 0; content < length_end; ++content) {
        length = length << 8 | static_cast<uint8_t>(der[content]);
      }
    }
    if (length > end - content) return;
    out.push_back({at, content, content + length, parent});
    at = content + length;
  }
}

/// Looks into strings too: keys, extensions and signed content lie there.
std::vector<Element> ListElements(std::string_view der) {
  std::vector<Element> elements;
  ListSiblings(der, 0, der.size(), kNoParent, elements);
  // The list grows during the loop, so it is walked by index and the element is copied: a
  // reference could dangle once the vector reallocates.
  for (size_t i = 0; i < elements.size(); ++i) {
    const Element element = elements[i];
    const char tag = der[element.begin];
    if (tag & kConstructed || tag == kOctetString || tag == kBitString) {
      // The first content byte of a bit string counts its unused bits and is no element, so it is
      // skipped.
      ListSiblings(der, element.content + (tag == kBitString), element.end, i, elements);
    }
  }
  return elements;
}

std::string Encode(char tag, const std::string& content) {
  std::string length;
  // Builds the length with the highest byte first. A size of 5 stays one byte; 300 becomes 01 2C
  // and gets 82 in front.
  for (size_t rest = content.size(); rest > 0; rest >>= 8) length.insert(0, 1, char(rest));
  if (content.empty() || content.size() >= 0x80) {
    length.insert(0, 1, content.empty() ? char(0) : char(0x80 | length.size()));
  }
  return tag + length + content;
}

}  // namespace

void MutateStructure(std::string& data, std::minstd_rand& random) {
  const std::vector<Element> elements = ListElements(data);
  if (elements.empty()) return;
  const auto range = [&](size_t from, size_t to) { return data.substr(from, to - from); };
  Element element = elements[random() % elements.size()];
  // May be the same element, or one around or inside it.
  const Element& other = elements[random() % elements.size()];
  const char tag = data[element.begin];
  std::string content = range(element.content, element.end);

  std::string text;
  switch (random() % 8) {
    case 0:
      break;
    case 1:
      text = Encode(tag, content) + Encode(tag, content);
      break;
    case 2:
      text = range(other.begin, other.end);
      break;
    case 3:
      text = Encode(data[other.begin], content);
      break;
    case 4:
      text = Encode(tag, std::string(random() % 3, "\x00\x01\x02\x7F\x80\xFF"[random() % 6]));
      break;
    case 5:
      text = Encode(tag, content + content);
      break;
    default:
      MutateBytes(content, content.size() + 16);
      text = Encode(tag, content);
  }

  // Climbs to the top level, encoding each parent anew around the changed text so that its length
  // fits. The data stays untouched until the end, which keeps the listed offsets valid.
  while (element.parent != kNoParent) {
    const Element& parent = elements[element.parent];
    text = Encode(data[parent.begin],
                  range(parent.content, element.begin) + text + range(element.end, parent.end));
    element = parent;
  }
  data.replace(element.begin, element.end - element.begin, text);
}

}  // namespace vellumark
