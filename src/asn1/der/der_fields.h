#pragma once

#include <vector>

#include "asn1/der/der_node.h"

namespace vellumark {

/// Reads the elements of a constructed value in order, over borrowed bytes. Each read takes the
/// next element, and gives kDerIncomplete when none is left. Tags are checked only where that is
/// said.
class DerFields {
 public:
  /// The elements inside the first element of `der`; what follows that is ignored.
  Status Open(std::string_view der);
  /// Elements that lie side by side. All their headers are checked now.
  Status OpenContent(std::string_view elements);

  bool empty() const { return next_ == elements_.size(); }
  /// These three are of the elements that are left, each as a whole.
  size_t size() const { return elements_.size() - next_; }
  auto begin() const { return elements_.begin() + static_cast<ptrdiff_t>(next_); }
  auto end() const { return elements_.end(); }
  /// 0, and nothing, at the end.
  uint8_t NextTag() const { return empty() ? 0 : ByteAt(Peek(), 0); }
  std::string_view Peek() const { return empty() ? std::string_view() : elements_[next_]; }

  Status Skip();
  Status Enter(DerFields& inner);
  /// The same, with kDerMalformed for another tag.
  Status Enter(uint8_t tag, DerFields& inner);
  Status ReadEncoded(std::string_view& out);
  Status ReadEncoded(StringBase& out);
  Status ReadContent(std::string_view& out);
  Status ReadContent(StringBase& out);
  /// The content, with the segments of a constructed string joined.
  Status ReadOctets(StringBase& out);
  /// In dotted text.
  Status ReadOid(StringBase& out);
  /// kDerMalformed for more than 32 bits. The last 32 are read as signed: 2^32 - 1 gives -1.
  Status ReadInt(int& out);
  /// An INTEGER, by its tag, without its sign octet.
  Status ReadUnsignedInteger(StringBase& out);
  /// Without the octet that counts the unused bits.
  Status ReadBitString(StringBase& out);

 private:
  std::vector<std::string_view> elements_;
  size_t next_ = 0;
};

}  // namespace vellumark
