#pragma once

#include "asn1/der/der_buffer.h"
#include "core/date_time.h"
#include "core/owned_object.h"

namespace vellumark {

/// Whether a time text, which a structure holds without its tag, has the form yyMMddHHmmssZ.
constexpr bool IsUtcTimeText(std::string_view text) { return text.size() == 13; }

/// Writes DER and tells its owner why something cannot be written.
class CAsnBuilder : public OwnedObject {
 public:
  using OwnedObject::OwnedObject;

  /// Complete once every element has been ended.
  const ByteString& GetOutput() const { return output_; }

  void BeginElement(uint8_t tag) { output_.BeginConstructed(tag); }
  /// An element of indefinite length (BER), as some streaming writers make them.
  void BeginIndefinite(uint8_t tag) { output_.BeginIndefinite(tag); }
  Status EndElement();
  /// EndElement, once the innermost element is a SEQUENCE or a SET.
  Status EndSequence();
  Status EndSet();

  void AppendRaw(std::string_view encoded) { output_.Append(encoded); }
  void AddPrimitive(uint8_t tag, std::string_view content) {
    output_.AppendPrimitive(content, tag);
  }
  void AddOctetString(std::string_view octets) { AddPrimitive(der_tag::kOctetString, octets); }
  void AddInteger(int64_t value, uint8_t tag = der_tag::kInteger) {
    output_.AppendInt64(value, tag);
  }
  void AddBool(bool value);
  void AddNull() { output_.AppendEmpty(der_tag::kNull); }
  /// With no unused bits.
  void AddBitString(std::string_view bits, uint8_t tag = der_tag::kBitString) {
    output_.AppendBitString(bits, tag);
  }
  /// Blanks around an arc, and empty arcs, are dropped; kDerEncode when the rest is no OID.
  Status AddOid(std::string_view dotted, uint8_t tag = der_tag::kOid);
  /// kDerEncode unless AllPrintable.
  Status AddPrintableString(std::string_view text);
  /// From Latin-1.
  void AddBmpString(std::string_view text);
  /// A UTCTime when IsUtcTimeText, else a GeneralizedTime.
  void AddTime(std::string_view text);
  /// In whole seconds.
  void AddGeneralizedTime(DateTime time);

  /// The characters of a PrintableString, and & * @ _, which many certificates have in theirs.
  static bool AllPrintable(std::string_view text);

 private:
  DerBuffer output_;
};

}  // namespace vellumark
