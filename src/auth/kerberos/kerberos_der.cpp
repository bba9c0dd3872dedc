/*
 * Writes and reads the explicitly tagged DER pieces that Kerberos messages share, and splits a
 * principal's text into components and realm. The append functions open a context tag, write its
 * content and close it again. The readers enter such a tag and leave the caller's cursor at the
 * next field, so fields must be read in message order. Parsing stops at the first failed step,
 * which can leave the output partly filled.
 */
#include "auth/kerberos/kerberos_der.h"

namespace vellumark::KerberosDer {

// Context(number) is 0xA0 | number, so field 0 with value 18 becomes A0 03 02 01 12.
void AppendExplicitInt(DerBuffer& der, int number, int64_t value) {
  der.BeginConstructed(Context(number));
  der.AppendInt64(value);
  der.EndConstructed();
}

void AppendExplicit(DerBuffer& der, int number, std::string_view content, uint8_t tag) {
  der.BeginConstructed(Context(number));
  der.AppendPrimitive(content, tag);
  der.EndConstructed();
}

void AppendEncryptedData(DerBuffer& der, const KerberosEncryptedData& data) {
  der.BeginConstructed(kSequence);
  AppendExplicitInt(der, 0, data.etype);
  // -1 stands for an absent kvno; 0 is a real value and is written.
  if (data.kvno >= 0) AppendExplicitInt(der, 1, data.kvno);
  AppendExplicit(der, 2, data.cipher, der_tag::kOctetString);
  der.EndConstructed();
}

Status ReadExplicitInt(DerFields& fields, int& value) {
  DerFields inner;
  VM_TRY(fields.Enter(inner));
  return inner.ReadInt(value);
}

Status ReadExplicitContent(DerFields& fields, std::string_view& content) {
  DerFields inner;
  VM_TRY(fields.Enter(inner));
  return inner.ReadContent(content);
}

Status ReadExplicitEncoded(DerFields& fields, std::string_view& encoded) {
  DerFields inner;
  VM_TRY(fields.Enter(inner));
  return inner.ReadEncoded(encoded);
}

Status OpenApplicationSequence(std::string_view der, DerFields& fields) {
  DerFields application;
  VM_TRY(application.Open(der));
  return application.Enter(kSequence, fields);
}

Status ParseEncryptedData(std::string_view der, KerberosEncryptedData& out) {
  DerFields fields;
  VM_TRY(fields.Open(der));
  VM_TRY(ReadExplicitInt(fields, out.etype));
  // Reset first, so that a reused `out` does not keep the kvno of an earlier message when the
  // optional field is absent.
  out.kvno = -1;
  if (fields.NextTag() == Context(1)) VM_TRY(ReadExplicitInt(fields, out.kvno));
  DerFields cipher;
  VM_TRY(fields.Enter(Context(2), cipher));
  return cipher.ReadOctets(out.cipher);
}

Status ParsePrincipalName(std::string_view der, KerberosPrincipalName& out,
                          ConfigurableObject* errors) {
  DerFields fields;
  VM_TRY(fields.Open(der));
  if (fields.size() != 2) {
    const Status status = error::kInvalidParameter;
    return errors ? errors->SetError(status, "Invalid PrincipalName") : status;
  }
  VM_TRY(ReadExplicitInt(fields, out.name_type));
  DerFields wrapper;
  DerFields strings;
  VM_TRY(fields.Enter(Context(1), wrapper));
  VM_TRY(wrapper.Enter(kSequence, strings));
  // Cleared only once both wrappers have opened: an earlier failure leaves the old components, a
  // later one leaves those read so far.
  out.components.clear();
  while (!strings.empty()) {
    ByteString component;
    VM_TRY(strings.ReadContent(component));
    out.components.push_back(std::move(component));
  }
  return Status::Ok();
}

Status ParseEncryptionKey(std::string_view der, KerberosEncryptionKey& out) {
  DerFields fields;
  VM_TRY(fields.Open(der));
  VM_TRY(ReadExplicitInt(fields, out.key_type));
  DerFields value;
  VM_TRY(fields.Enter(Context(1), value));
  return value.ReadOctets(out.key_value);
}

}  // namespace vellumark::KerberosDer

namespace vellumark {

PrincipalText ParsePrincipalText(std::string_view text) {
  PrincipalText out;
  // There is at least one component, so an empty text yields a single empty one.
  ByteString* field = &out.components.emplace_back();
  out.name_length = text.size();
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A backslash that ends the text has nothing to escape and is kept as a plain character.
    if (c == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      field->AppendChar(next == 'n'   ? '\n'
                        : next == 't' ? '\t'
                        : next == 'b' ? '\b'
                        : next == '0' ? '\0'
                                      : next);
    } else if (c == '/' && !out.has_realm) {
      // Growing the vector can move its elements, so `field` has to be set anew here.
      field = &out.components.emplace_back();
    } else if (c == '@' && !out.has_realm) {
      out.has_realm = true;
      // Counts raw bytes, escapes included: `http/a\/b@X` gives the components "http" and "a/b",
      // the realm "X" and a length of 9.
      out.name_length = i;
      field = &out.realm;
    } else {
      field->AppendChar(c);
    }
  }
  return out;
}

}  // namespace vellumark
