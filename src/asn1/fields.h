#pragma once

#include "asn1/boxed.h"
#include "asn1/builder.h"
#include "asn1/parser.h"
#include "core/containers.h"
#include "core/string_list.h"

namespace vellumark {

/// In place of a tag: whatever element comes next. It is also the kTag of a CHOICE.
inline constexpr uint8_t kAnyTag = 0;

/// The tag of a structure or a list when no IMPLICIT one replaces it.
template <typename T>
inline constexpr uint8_t kOwnTag = T::kTag;
template <typename T>
inline constexpr uint8_t kOwnTag<ObjectArray<T>> = der_tag::kSequence;

/// The language in which a structure states its ASN.1 definition, once for both directions: over a
/// parser each call fills the field it names, over a builder it writes the field and changes
/// nothing. After the first failure every call does nothing, so a definition needs no checks.
class AsnFields {
 public:
  explicit AsnFields(CAsnParser& parser) : parser_(&parser) {}
  explicit AsnFields(CAsnBuilder& builder) : builder_(&builder) {}

  Status status() const { return status_; }
  bool reading() const { return parser_ != nullptr; }
  ConfigurableObject* owner() const { return reading() ? parser_->owner() : builder_->owner(); }
  /// The tag of the element to be read next; kAnyTag when there is none, and when writing.
  uint8_t NextTag() const;

  /// Whether an OPTIONAL field or an alternative is there: by its tag when reading, by `present`
  /// when writing.
  bool Has(uint8_t tag, bool present) const;

  void Check(Status status);
  void Fail(Status status, std::string_view text);
  /// Fails with `text` and the tag of the element that was not expected.
  void UnsupportedTag(std::string_view text);
  /// Ends a CHOICE of which no alternative applied.
  void NoAlternative(std::string_view unsupported_tag, std::string_view nothing_to_write);

  // Simple fields. A tag given here is written, but not checked when reading.

  void Bool(bool& value);
  void Null();
  void Integer(int& value, uint8_t tag = der_tag::kInteger);
  void Integer(int64_t& value);
  /// An INTEGER of any size, as its content octets.
  void LongInteger(StringBase& content) { Octets(content, der_tag::kInteger); }
  void Oid(StringBase& dotted, uint8_t tag = der_tag::kOid);
  void Octets(StringBase& content, uint8_t tag = der_tag::kOctetString);
  /// Octets that may arrive in segments, if the element is a constructed `tag`.
  void Segments(StringBase& content, uint8_t tag = der_tag::kOctetString);
  void Bits(StringBase& bits, uint8_t tag = der_tag::kBitString);
  /// A character string of the type `tag`, which reading sets.
  void Text(StringBase& text, uint8_t& tag);
  void GeneralizedTime(StringBase& text) { Octets(text, der_tag::kGeneralizedTime); }
  /// UTCTime or GeneralizedTime.
  void Time(StringBase& text);
  void Time(DateTime& time);
  /// A whole element that is not interpreted.
  void Any(StringBase& element);
  /// All that is left: the contents of elements of that tag, or whole elements for kAnyTag.
  void Strings(StringArray& items, uint8_t tag);
  /// Octets and Bits that are OPTIONAL and told by the tag; they say whether the field was there.
  bool OptionalOctets(StringBase& content, uint8_t tag = der_tag::kOctetString);
  bool OptionalBits(StringBase& bits, uint8_t tag = der_tag::kBitString);
  /// Passes over one element when reading.
  void Skip();

  /// An element around the fields that `content` states.
  template <typename Content>
  void Element(uint8_t tag, Content content) {
    Begin(tag);
    if (status_.ok()) content();
    End();
  }

  /// When reading, also stores the bytes that `fields` consumed.
  template <typename Fields>
  void Capture(StringBase& raw, Fields fields) {
    const size_t start = reading() ? parser_->position() : 0;
    fields();
    if (reading() && status_.ok()) raw.Assign(parser_->RawDataSince(start));
  }

  /// A structure of type CAsnObject<T>, under its own tag or an IMPLICIT one.
  template <typename T>
  void Object(T& object, uint8_t tag = T::kTag) {
    const auto define = [&] {
      if (tag != kAnyTag) return Element(tag, [&] { object.Define(*this); });
      if (status_.ok()) object.Define(*this);
    };
    if constexpr (requires { T::kReceived; }) {
      StringBase& received = object.*T::kReceived;
      if (reading() || received.empty()) return Capture(received, define);
      WriteReceived(received, tag);
    } else {
      define();
    }
  }

  /// SEQUENCE OF or SET OF, in the order held. Reading appends.
  template <typename T>
  void Object(ObjectArray<T>& list, uint8_t tag = der_tag::kSequence) {
    Element(tag, [&] { Items(list); });
  }

  /// A part that must be there when writing, and is created when reading.
  template <typename T>
  void Object(Boxed<T>& part, uint8_t tag = kOwnTag<T>) {
    Object(reading() ? part.emplace() : *part, tag);
  }

  /// The content of a list.
  template <typename T>
  void Items(ObjectArray<T>& list) {
    if (reading()) {
      while (Has(kAnyTag, false)) Object(list.emplace_back());
    } else {
      for (T& item : list) Object(item);
    }
  }

  /// An OPTIONAL structure, list or Boxed part; says whether it was there.
  template <typename T>
  bool Optional(T& part, uint8_t tag = der_tag::kSequence) {
    if (!Has(tag, IsPresent(part))) return false;
    Object(part, tag);
    return true;
  }

  /// The same inside [number] EXPLICIT.
  template <typename T>
  bool OptionalExplicit(int number, T& part) {
    if (!Has(der_tag::Context(number), IsPresent(part))) return false;
    Element(der_tag::Context(number), [&] { Object(part); });
    return true;
  }

  /// The last alternative of a CHOICE, which reading tries whatever the tag.
  template <typename T>
  bool Otherwise(Boxed<T>& part) {
    if (!reading() && !part) return false;
    Object(part);
    return true;
  }

  /// OPTIONAL fields that are read in any order up to the end of the element. `unknown` must skip
  /// or refuse an element that `fields` does not take.
  template <typename Fields, typename Unknown>
  void AnyOrder(Fields fields, Unknown unknown) {
    if (!reading()) return fields();
    while (Has(kAnyTag, false)) {
      const size_t start = parser_->position();
      fields();
      if (status_.ok() && parser_->position() == start) unknown();
    }
  }

 private:
  template <typename T>
  static bool IsPresent(const T& object) {
    return !object.IsEmpty();
  }
  template <typename T>
  static bool IsPresent(const ObjectArray<T>& list) {
    return !list.empty();
  }
  template <typename T>
  static bool IsPresent(const Boxed<T>& part) {
    return static_cast<bool>(part);
  }

  void Begin(uint8_t tag);
  void End();
  void WriteReceived(std::string_view received, uint8_t tag);
  template <typename Read, typename Write>
  void Field(Read read, Write write);

  CAsnParser* parser_ = nullptr;
  CAsnBuilder* builder_ = nullptr;
  Status status_;
};

}  // namespace vellumark
