// Pkcs11Session: finding the objects of a token and reading them.

#include "asn1/der/der_node.h"
#include "certs/pkcs11/session.h"
#include "keys/der_keys.h"
#include "keys/pem.h"
#include "x509/key_codec.h"

namespace vellumark {

using namespace cryptoki;

// Searches the token by class and attribute and reads what it finds, up to whole certificates and
// public keys as PEM. The lookups by id, subject or label all end in FindObjects, and the exports
// read through GetAttribute. A search without a match still succeeds, with an empty list or the
// handle 0, so callers check the result as well as the Status.
Status Pkcs11Session::FindObjects(Ulong object_class, std::optional<Attribute> filter,
                                  ValueArray<Handle>& objects) {
  // The third entry exists even without a filter; the count of 2 passed below then hides it from
  // the token.
  const Attribute search[] = {Number(kClass, object_class), True(kToken),
                              filter.value_or(Attribute{})};
  VM_TRY(
      CheckResult(api_.C_FindObjectsInit(session_, search, filter ? 3 : 2), "C_FindObjectsInit"));
  objects.clear();
  Handle object = 0;
  for (Ulong count = 0; api_.C_FindObjects(session_, &object, 1, &count) == kOk && count == 1;) {
    objects.push_back(object);
  }
  // Runs however the loop ended, because a session has one active search at a time and refuses
  // another C_FindObjectsInit until this call.
  return CheckResult(api_.C_FindObjectsFinal(session_), "C_FindObjectsFinal");
}

// An empty value would match every object that lacks the attribute.
Status Pkcs11Session::FindObjectsByIdSubjectLabel(Ulong object_class, const KeyNames& names,
                                                  ValueArray<Handle>& objects) {
  objects.clear();
  // The first name that matches wins: if the id finds two keys, subject and label are not tried.
  // FindPrivateKeyFor therefore passes one name at a time.
  for (const Attribute& filter :
       {Bytes(kId, names.id), Bytes(kSubject, names.subject), Bytes(kLabel, names.label)}) {
    if (filter.length > 0 && objects.empty()) VM_TRY(FindObjects(object_class, filter, objects));
  }
  return Status::Ok();
}

Status Pkcs11Session::FindObjectByIdSubjectLabel(Ulong object_class, const KeyNames& names,
                                                 Handle& object) {
  ValueArray<Handle> found;
  VM_TRY(FindObjectsByIdSubjectLabel(object_class, names, found));
  object = found.empty() ? 0 : found.front();
  return Status::Ok();
}

Status Pkcs11Session::GetAttribute(Handle object, AttributeType type, ByteString& value) {
  constexpr Result kAttributeTypeInvalid = 0x12;
  Attribute attribute{type};
  const auto read = [&] {
    const Result result = api_.C_GetAttributeValue(session_, object, &attribute, 1);
    // A token may answer kOk and mark the length instead; taken literally, that mark would size
    // the buffer below.
    const bool unavailable = result == kOk && attribute.length == kUnavailableInformation;
    return CheckResult(unavailable ? kAttributeTypeInvalid : result, "C_GetAttributeValue");
  };
  // With a null value pointer this read only reports the length; the second fills the buffer and
  // may shorten it.
  VM_TRY(read());
  ByteString bytes(attribute.length, '\0');
  attribute.value = bytes.data();
  VM_TRY(read());
  value = bytes.view().substr(0, attribute.length);
  return Status::Ok();
}

// Switches are one byte, numbers a CK_ULONG.
Status Pkcs11Session::GetAttribute(Handle object, AttributeType type, Ulong& value) {
  ByteString bytes;
  VM_TRY(GetAttribute(object, type, bytes));
  // Gives LoadLe its full sizeof value bytes when the token returned a single one.
  bytes.Resize(sizeof value);
  value = LoadLe<Ulong>(bytes.data());
  return Status::Ok();
}

Status Pkcs11Session::GetCertificatePem(Handle object, ByteString& pem) {
  ByteString der;
  VM_TRY(GetAttribute(object, kValue, der));
  pem = CertKeyUtil::EncodePem(der, pem_label::kCertificate);
  return Status::Ok();
}

Status Pkcs11Session::ExportPublicKeyPem(Handle object, ByteString& pem) {
  Ulong type = 0;
  VM_TRY(GetAttribute(object, kKeyType, type));
  AsymmetricKey key;
  if (type == kRsaKeyType) {
    key.kind = AsymmetricKey::Kind::kRsa;
    VM_TRY(GetAttribute(object, kModulus, key.rsa_key.n));
    VM_TRY(GetAttribute(object, kPublicExponent, key.rsa_key.e));
  } else if (type == kEcKeyType) {
    key.kind = AsymmetricKey::Kind::kEc;
    ByteString parameters;
    ByteString wrapped_point;
    DerNode point;
    VM_TRY(GetAttribute(object, kEcParams, parameters));
    VM_TRY(GetAttribute(object, kEcPoint, wrapped_point));
    VM_TRY(X509Codec::ParseEcParameters(parameters, key.ec_key));
    // The token wraps the point in a DER OCTET STRING. Its content can be set only once
    // ParseEcParameters has supplied the curve.
    VM_TRY(point.ParseHeader(wrapped_point));
    VM_TRY(key.ec_key.SetPublicPoint(point.content));
  } else {
    return Status::Ok();
  }
  return ExportPublicKey(key, CertKeyUtil::KeyEncoding::kPem, pem);
}

// Prefers a certificate to a bare public key; with neither, the Status is Ok and pem is unchanged.
Status Pkcs11Session::GetPublicKeyPemById(std::string_view id, ByteString& pem) {
  Handle object = 0;
  VM_TRY(FindObjectByIdSubjectLabel(kCertificateClass, {id}, object));
  if (object != 0) return GetCertificatePem(object, pem);
  VM_TRY(FindObjectByIdSubjectLabel(kPublicKeyClass, {id}, object));
  return object != 0 ? ExportPublicKeyPem(object, pem) : Status::Ok();
}

}  // namespace vellumark
