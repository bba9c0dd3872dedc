// Pkcs11Session: the work that the token does with its keys.

#include <algorithm>

#include "certs/pkcs11/session.h"
#include "core/number_util.h"

namespace vellumark {
namespace {

using namespace cryptoki;

// Runs the token's cryptographic operations with the key of the selected certificate entry, and
// creates, unwraps and destroys keys. An operation first gets a handle through GetCurrentKey,
// which insists on a login and a selection, then starts on the shared session_ and collects its
// output through Transform and Produce. Handles are kept as text in the attributes of an entry's
// key and turned back into numbers here, with 0 standing for none. The mechanism comes from the
// session's settings at the moment of each call.
Handle HandleOf(const Certificate& entry, std::string_view item) {
  return entry.GetKey() ? static_cast<Handle>(TextToLong(entry.GetKey()->GetAttribute(item))) : 0;
}

}  // namespace

// The result points into algorithm_parameter_ instead of owning a copy, so that setting must not
// change while a Mechanism is in use.
Mechanism Pkcs11Session::mechanism() const {
  return {mechanism_type_, algorithm_parameter_.empty() ? nullptr : algorithm_parameter_.data(),
          algorithm_parameter_.size()};
}

Status Pkcs11Session::GetKeyHandle(int index, KeyUse use, Handle& key) {
  if (!IsValidIndex(certificates_, index))
    return Refuse("CurrentKey is out of the Certificate's boundary");
  const Handle private_key = HandleOf(certificates_[index], pkcs11_item::kPrivateKeyHandle);
  const Handle public_key = HandleOf(certificates_[index], pkcs11_item::kPublicKeyHandle);
  // kEither prefers the private key and falls back to the public one. With private 0 and public 7,
  // kEither and kPublic give 7, while kPrivate gives 0 and is refused below.
  key = use == KeyUse::kPrivate || (use == KeyUse::kEither && private_key != 0) ? private_key
                                                                                : public_key;
  // Under kEither a key of 0 still returns Ok; the token is then the one to reject the handle.
  if (key != 0 || use == KeyUse::kEither) return Status::Ok();
  return Refuse(use == KeyUse::kPrivate ? "No private key is available for the current key"
                                        : "No public key is available for the current key");
}

// The operation name serves only the refusal text, as in "No key is selected for sign operation".
Status Pkcs11Session::GetCurrentKey(std::string_view operation, KeyUse use, Handle& key) {
  VM_TRY(RequireLogin());
  if (current_key_ < 0) return Refuse(Concat("No key is selected for ", operation, " operation"));
  return GetKeyHandle(current_key_, use, key);
}

Status Pkcs11Session::Start(InitFunction* init, std::string_view name, Handle key) {
  const Mechanism chosen = mechanism();
  return CheckResult(init(session_, &chosen, key), name);
}

// Keys for qualified signatures want the PIN again for each use.
Status Pkcs11Session::AuthenticateForKey(Handle key) {
  Ulong always = 0;
  // A key that does not show the attribute, or shows anything but 1, is taken to need no further
  // PIN.
  if (!GetAttribute(key, kAlwaysAuthenticate, always).ok() || always != 1) return Status::Ok();
  // The standard accepts this login only while an operation is active, so callers place it after
  // the Init call and before the one that uses the key. It sends the PIN that Login kept.
  const Result result = api_.C_Login(session_, kContextSpecificUser, pin_.data(), pin_.size());
  return result == kUserAlreadyLoggedIn ? Status::Ok() : CheckResult(result, "C_Login");
}

// Calls the function twice: a null buffer asks for the size, then a buffer of that size receives
// the data. Asking for the size does not end the operation, so one Init call serves both. The
// output is assigned only when both calls succeed.
template <typename Call>
Status Pkcs11Session::Produce(std::string_view name, ByteString& output, Call call) {
  Ulong size = 0;
  VM_TRY(CheckResult(call(nullptr, &size), name));
  ByteString buffer(size, '\0');
  VM_TRY(CheckResult(call(buffer.data(), &size), name));
  // The first size may be an upper bound. If a decryption announces 256 bytes and then writes 32,
  // the output is cut to 32.
  output = buffer.view().substr(0, size);
  return Status::Ok();
}

Status Pkcs11Session::Transform(TransformFunction* function, std::string_view name,
                                std::string_view input, ByteString& output) {
  return Produce(name, output, [&](char* buffer, Ulong* size) {
    return function(session_, input.data(), input.size(), buffer, size);
  });
}

// The order is fixed: C_SignInit, then the PIN if the key wants it, then C_Sign. The output is
// emptied first, so a failure leaves no earlier signature in it, and input must not be a view of
// output.
Status Pkcs11Session::Sign(std::string_view input, ByteString& output) {
  output.Clear();
  Handle key = 0;
  VM_TRY(GetCurrentKey("sign", KeyUse::kPrivate, key));
  VM_TRY(Start(api_.C_SignInit, "C_SignInit", key));
  VM_TRY(AuthenticateForKey(key));
  return Transform(api_.C_Sign, "C_Sign", input, output);
}

Status Pkcs11Session::Verify(std::string_view input, std::string_view signature) {
  Handle key = 0;
  VM_TRY(GetCurrentKey("verify", KeyUse::kPublic, key));
  VM_TRY(Start(api_.C_VerifyInit, "C_VerifyInit", key));
  const Result result =
      api_.C_Verify(session_, input.data(), input.size(), signature.data(), signature.size());
  // A signature of the wrong length counts as an invalid one, not as a failed call. Both cases
  // return an error Status, so Ok means that the signature verified.
  if (result == kSignatureInvalid || result == kSignatureLenRange) {
    return SetError(error::kTokenFailure, "The supplied signature is invalid.");
  }
  return CheckResult(result, "C_Verify");
}

Status Pkcs11Session::Encrypt(std::string_view input, ByteString& output) {
  output.Clear();
  Handle key = 0;
  VM_TRY(GetCurrentKey("encrypt", KeyUse::kPublic, key));
  VM_TRY(Start(api_.C_EncryptInit, "C_EncryptInit", key));
  // No AuthenticateForKey here: the attribute it looks for belongs to private keys, and this
  // operation takes the public one.
  return Transform(api_.C_Encrypt, "C_Encrypt", input, output);
}

Status Pkcs11Session::Decrypt(std::string_view input, ByteString& output) {
  output.Clear();
  Handle key = 0;
  VM_TRY(GetCurrentKey("decrypt", KeyUse::kPrivate, key));
  VM_TRY(Start(api_.C_DecryptInit, "C_DecryptInit", key));
  // As in Sign, the PIN has to come between C_DecryptInit and C_Decrypt.
  VM_TRY(AuthenticateForKey(key));
  return Transform(api_.C_Decrypt, "C_Decrypt", input, output);
}

Status Pkcs11Session::SignEncrypt(std::string_view input, ByteString& output) {
  output.Clear();
  Handle key = 0;
  VM_TRY(GetCurrentKey("sign and encrypt", KeyUse::kPublic, key));
  VM_TRY(Start(api_.C_SignInit, "C_SignInit", key));
  VM_TRY(Start(api_.C_EncryptInit, "C_EncryptInit", key));
  return Transform(api_.C_SignEncryptUpdate, "C_SignEncryptUpdate", input, output);
}

Status Pkcs11Session::DecryptVerify(std::string_view input, ByteString& output) {
  output.Clear();
  Handle key = 0;
  VM_TRY(GetCurrentKey("decrypt and verify", KeyUse::kPrivate, key));
  VM_TRY(Start(api_.C_DecryptInit, "C_DecryptInit", key));
  VM_TRY(Start(api_.C_VerifyInit, "C_VerifyInit", key));
  return Transform(api_.C_DecryptVerifyUpdate, "C_DecryptVerifyUpdate", input, output);
}

// The current key does the wrapping and the key at index is wrapped. C_WrapKey takes its mechanism
// directly and has no Init call, which is why this uses Produce and not Start and Transform.
Status Pkcs11Session::WrapKey(int index, ByteString& output) {
  output.Clear();
  Handle wrapping_key = 0;
  Handle key = 0;
  VM_TRY(GetCurrentKey("wrap key", KeyUse::kEither, wrapping_key));
  VM_TRY(GetKeyHandle(index, KeyUse::kEither, key));
  const Mechanism chosen = mechanism();
  return Produce("C_WrapKey", output, [&](char* buffer, Ulong* size) {
    return api_.C_WrapKey(session_, &chosen, wrapping_key, key, buffer, size);
  });
}

Status Pkcs11Session::UnwrapKey(std::string_view wrapped, Ulong key_class, Ulong key_type) {
  Handle unwrapping_key = 0;
  Handle key = 0;
  VM_TRY(GetCurrentKey("unwrap key", KeyUse::kEither, unwrapping_key));
  const Mechanism chosen = mechanism();
  // Without kToken in the template, the standard's default makes the unwrapped key a session
  // object, which is gone when the session closes.
  const Attribute attributes[] = {Number(kClass, key_class), Number(kKeyType, key_type)};
  VM_TRY(CheckResult(api_.C_UnwrapKey(session_, &chosen, unwrapping_key, wrapped.data(),
                                      wrapped.size(), attributes, std::size(attributes), &key),
                     "C_UnwrapKey"));
  return AddKeyObject(key);
}

Status Pkcs11Session::GenerateKey() {
  VM_TRY(RequireLogin());
  // A negative length becomes 0 before the conversion, since -1 as a Ulong would be an enormous
  // number. kValueLen counts bytes, so 32 asks for a 256-bit key, whereas GenerateKeyPair reads
  // the same setting as bits.
  const Ulong length = std::max(key_length_, 0);
  const Attribute attributes[] = {Number(kClass, kSecretKeyClass),
                                  Bytes(kId, key_id_),
                                  length > 0 ? Number(kValueLen, length) : Attribute{kValueLen},
                                  True(kToken),
                                  True(kSign),
                                  True(kVerify),
                                  True(kEncrypt),
                                  True(kDecrypt),
                                  True(kWrap),
                                  True(kUnwrap),
                                  True(kExtractable)};
  const Mechanism chosen = mechanism();
  Handle key = 0;
  return CheckResult(api_.C_GenerateKey(session_, &chosen, attributes, std::size(attributes), &key),
                     "C_GenerateKey");
}

Status Pkcs11Session::GenerateKeyPair() {
  VM_TRY(RequireLogin());
  const Ulong bits = key_length_ > 0 ? key_length_ : 1024;
  // Both halves get the same kId, so a search by id can later lead from one to the other.
  const Attribute public_attributes[] = {Number(kClass, kPublicKeyClass),
                                         Bytes(kId, key_id_),
                                         True(kToken),
                                         True(kVerify),
                                         True(kEncrypt),
                                         True(kWrap),
                                         Number(kModulusBits, bits)};
  const Attribute private_attributes[] = {Number(kClass, kPrivateKeyClass),
                                          Bytes(kId, key_id_),
                                          True(kToken),
                                          True(kSign),
                                          True(kDecrypt),
                                          True(kUnwrap),
                                          True(kExtractable)};
  const Mechanism chosen = mechanism();
  KeyHandles keys;
  VM_TRY(CheckResult(
      api_.C_GenerateKeyPair(session_, &chosen, public_attributes, std::size(public_attributes),
                             private_attributes, std::size(private_attributes), &keys.public_key,
                             &keys.private_key),
      "C_GenerateKeyPair"));
  return AddKeyObject(keys.public_key);
}

Status Pkcs11Session::DestroyObject(Handle object) {
  VM_TRY(RequireLogin());
  return CheckResult(api_.C_DestroyObject(session_, object), "C_DestroyObject");
}

Status Pkcs11Session::DeleteKey(int index) {
  // The public half goes first and the first failure ends the loop. Without a public key nothing
  // is destroyed; a missing private key is reported after the public one has gone.
  for (const KeyUse use : {KeyUse::kPublic, KeyUse::kPrivate}) {
    Handle key = 0;
    VM_TRY(GetKeyHandle(index, use, key));
    VM_TRY(DestroyObject(key));
  }
  return Status::Ok();
}

Status Pkcs11Session::DeleteCertificate(int index) {
  if (!IsValidIndex(certificates_, index)) return Refuse("Invalid certificate index");
  return DestroyObject(HandleOf(certificates_[index], pkcs11_item::kPublicKeyHandle));
}

}  // namespace vellumark
