// Pkcs11Session: from the objects of a token to certificates, and back.

#include "certs/pkcs11/session.h"
#include "core/number_util.h"

namespace vellumark {
namespace {

using namespace cryptoki;
namespace item = pkcs11_item;

// Takes the array's size rather than looking for a terminator, since a field filled to its end has
// none and reading it as a C string would run on into the next field.
template <size_t N>
std::string_view Whole(const char (&field)[N]) {
  return {field, N};
}

}  // namespace

// Untrimmed, since CheckSameToken compares them byte for byte.
Status Pkcs11Session::DescribeToken(SecurityKeyDescriptor& descriptor) {
  // Describes slot 0 when no slot has been chosen. The module path and slot number go in beside
  // the token's own data so that LoadFromDescriptor can find its way back to the same slot.
  SlotInfo slot{};
  TokenInfo token{};
  VM_TRY(GetSlotAndTokenInfo(slot_id_.value_or(0), slot, token));
  descriptor.AddValue(item::kDllPath, dll_path_);
  descriptor.AddValue(item::kSlotId, Concat(slot_id_.value_or(0)));
  descriptor.AddValue(item::kSlotDescription, Whole(slot.description));
  descriptor.AddValue(item::kManufacturerId, Whole(slot.manufacturer));
  descriptor.AddValue(item::kHardwareVersion, Whole(slot.hardware_version));
  descriptor.AddValue(item::kFirmwareVersion, Whole(slot.firmware_version));
  descriptor.AddValue(item::kTokenLabel, Whole(token.label));
  descriptor.AddValue(item::kTokenManufacturerId, Whole(token.manufacturer));
  descriptor.AddValue(item::kTokenModel, Whole(token.model));
  descriptor.AddValue(item::kSerialNumber, Whole(token.serial_number));
  return Status::Ok();
}

// Writes the key, its names and the token's description as descriptor text and loads a Certificate
// from that, so a listed entry and a reloaded one are built the same way. The entry is appended
// only after every step has succeeded. The handles are stored as decimal text, but
// LoadFromDescriptor searches for the objects anew instead of reading them back.
Status Pkcs11Session::AddEntry(std::string_view pem, const KeyNames& names, KeyHandles handles) {
  SecurityKeyDescriptor descriptor;
  descriptor.AddValue(item::kPublicKeyPem, pem);
  descriptor.AddValue(item::kCertName, names.label);
  descriptor.AddValue(item::kKeyId, names.id);
  descriptor.AddValue(item::kCertSubject, names.subject);
  descriptor.AddValue(item::kPrivateKeyHandle, Concat(handles.private_key));
  descriptor.AddValue(item::kPublicKeyHandle, Concat(handles.public_key));
  VM_TRY(DescribeToken(descriptor));

  ByteString text;
  VM_TRY(descriptor.Write(text));
  Certificate entry;
  VM_TRY(entry.Load(text, pin_, "*", cstSecurityKey));
  certificates_.push_back(std::move(entry));
  return Status::Ok();
}

// A secret key gets an empty entry, so that the caller can count on one.
Status Pkcs11Session::AddKeyObject(Handle object) {
  // For a public or private key, the object fills its own handle and a search by key id alone
  // supplies the handle of its counterpart.
  Ulong object_class = 0;
  VM_TRY(GetAttribute(object, kClass, object_class));
  if (object_class != kPublicKeyClass && object_class != kPrivateKeyClass) {
    certificates_.emplace_back();
    return Status::Ok();
  }
  ByteString pem;
  VM_TRY(ExportPublicKeyPem(object, pem));
  const bool is_public = object_class == kPublicKeyClass;
  KeyHandles handles{object, object};
  VM_TRY(FindObjectByIdSubjectLabel(is_public ? kPrivateKeyClass : kPublicKeyClass, {key_id_},
                                    is_public ? handles.private_key : handles.public_key));
  return AddEntry(pem, {key_id_}, handles);
}

// Reports the key through FireKeyInfo only; unlike a certificate, it adds nothing to
// certificates_.
Status Pkcs11Session::ListSecretKey(Handle object) {
  Ulong type = 0;
  ByteString id, label, value;
  VM_TRY(GetAttribute(object, kKeyType, type));
  VM_TRY(GetAttribute(object, kId, id));
  VM_TRY(GetAttribute(object, kLabel, label));
  // The token keeps the value of a sensitive key to itself.
  if (!GetAttribute(object, kValue, value).ok()) ClearErrorText();
  FireKeyInfo({id, label, value, "SecretKey", static_cast<int>(type)});
  return Status::Ok();
}

// Reports a certificate and adds an entry for it, even when no private key is found for it.
Status Pkcs11Session::ListCertificate(Handle object) {
  Ulong type = 0;
  ByteString id, label, subject, pem;
  VM_TRY(GetAttribute(object, kCertificateType, type));
  VM_TRY(GetAttribute(object, kId, id));
  VM_TRY(GetAttribute(object, kLabel, label));
  VM_TRY(GetAttribute(object, kSubject, subject));
  // Without an id, label or subject there is nothing by which the object could be searched for
  // again, so it is passed over without an error.
  if (id.empty() && label.empty() && subject.empty()) return Status::Ok();
  VM_TRY(GetCertificatePem(object, pem));

  const KeyNames names{id, subject, label};
  // The certificate object stands in for the public key, as it does in LoadFromDescriptor when the
  // token has no separate one. The private key's handle stays 0 unless the search below sets it.
  KeyHandles handles{.public_key = object};
  AsymmetricKey certified;
  bool found_any = false;
  VM_TRY(ReadCertifiedKey(pem, certified));
  VM_TRY(FindPrivateKeyFor(names, certified, handles.private_key, found_any));
  VM_TRY(AddEntry(pem, names, handles));
  // Must follow AddEntry, because the last field is the position of the entry just added: the
  // third certificate since the list was cleared gets 2.
  FireKeyInfo({id, label, pem, "PublicKey", static_cast<int>(type),
               static_cast<int>(certificates_.size()) - 1});
  return Status::Ok();
}

// The old list is dropped only once the login check has passed. The first object that fails ends
// the listing and leaves a partial list, so a caller should use certificates_ only on success.
Status Pkcs11Session::ListTokenObjects() {
  VM_TRY(RequireLogin());
  certificates_.clear();
  ValueArray<Handle> objects;
  VM_TRY(FindObjects(kSecretKeyClass, std::nullopt, objects));
  for (const Handle object : objects) VM_TRY(ListSecretKey(object));
  VM_TRY(FindObjects(kCertificateClass, std::nullopt, objects));
  for (const Handle object : objects) VM_TRY(ListCertificate(object));
  return Status::Ok();
}

// A PIN belongs to one token: sent to another, it is a secret where it does not belong, and a
// wrong try that counts towards locking that token.
Status Pkcs11Session::FindPinToken(std::string_view token_label, const Pkcs11SlotRecord*& token) {
  // The result points into slots_ and holds only while that list is unchanged. It stays null, with
  // success, when no label is given and no token needs a PIN.
  token = nullptr;
  int needing_pin = 0;
  for (const Pkcs11SlotRecord& slot : slots_) {
    // A blank token is skipped before its label is compared, so it cannot be picked by name
    // either.
    if (!(slot.token_flags & kTokenInitialized)) continue;
    if (!token_label.empty() ? slot.token_label == token_label
                             : (slot.token_flags & kLoginRequired) != 0 && ++needing_pin == 1) {
      token = &slot;
    }
  }
  if (!token_label.empty() && !token) {
    return Refuse(Concat("No token behind the PKCS#11 module has the label ", token_label, '.'));
  }
  // The count rises only when no label is given. With two tokens that need a PIN, the first sets
  // the pointer at a count of 1, the second raises it to 2, and the choice is refused and taken
  // back.
  if (needing_pin > 1) {
    token = nullptr;
    return Refuse(Concat("The PIN is for one token, and ", needing_pin,
                         " tokens behind the PKCS#11 module need one: name it with the "
                         "TokenLabel setting."));
  }
  return Status::Ok();
}

// Visits the slots one after another, each with its own login, listing and close, and gathers the
// entries of all tokens. The token for the PIN is settled before the first login, so an unclear
// choice fails before any PIN is sent.
Status Pkcs11Session::LoadAllTokens(std::string_view path, std::string_view pin,
                                    std::string_view token_label) {
  VM_TRY(SetDllPath(path));
  VM_TRY(ListSlots());
  const Pkcs11SlotRecord* pin_token = nullptr;
  VM_TRY(FindPinToken(token_label, pin_token));

  // Entries are gathered here because ListTokenObjects clears certificates_ for each token.
  ObjectArray<Certificate> all;
  bool any_listed = false;
  Status failure;
  ByteString failure_text;
  for (const Pkcs11SlotRecord& slot : slots_) {
    // A blank token holds nothing; one that needs no PIN shows its objects without one.
    const bool is_pin_token = &slot == pin_token;
    if (!(slot.token_flags & kTokenInitialized) ||
        (!is_pin_token && (slot.token_flags & kLoginRequired))) {
      continue;
    }
    // Login and the listing work on the slot in slot_id_, so it is set first.
    slot_id_ = slot.slot_id;
    Status status = Login(is_pin_token ? pin : "");
    if (status.ok()) status = ListTokenObjects();
    if (status.ok()) {
      all.insert(all.end(), certificates_.begin(), certificates_.end());
      any_listed = true;
    } else if (failure.ok() || is_pin_token) {
      // The first failure is kept, except that one from the PIN's token replaces it: if another
      // token fails first and this one then refuses the PIN, the caller hears about the PIN. The
      // text is saved too, since the loop goes on to other slots, and SetError restores both at
      // the end.
      failure = status;
      failure_text = last_error_text();
    }
    // Closing the session logs out once no other is open, where C_Logout would log out the
    // sessions of every thread of the process on that token.
    CloseSession();
  }
  certificates_ = std::move(all);
  // One token listed is enough for success, even if it held no certificates; failures of other
  // tokens are then dropped. When nothing was listed and nothing failed, no slot had a token that
  // could be tried, which gets the message about connecting.
  if (any_listed) return Status::Ok();
  return failure.ok()
             ? SetError(error::kTokenFailure,
                        "Can't connect to token, make sure one USB Token has been inserted.")
             : SetError(failure, failure_text);
}

// The entry brings its own PIN, the password it was loaded with, so the user need not give it
// again.
Status Pkcs11Session::LoadFromCertificate(const Certificate& certificate) {
  const auto* descriptor = certificate.store().Current<SecurityKeyDescriptor>();
  if (!descriptor) return Refuse("Cannot load a non-PKCS#11 certificate");
  return LoadFromDescriptor(*descriptor, certificate.GetLoadedPassword());
}

// Describes the token now in the slot and compares it with the stored description. The module path
// and slot number are left out, as LoadFromDescriptor has just set them from that same descriptor.
Status Pkcs11Session::CheckSameToken(const SecurityKeyDescriptor& descriptor) {
  SecurityKeyDescriptor present;
  VM_TRY(DescribeToken(present));
  const auto differs = [&](std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names) {
      if (descriptor.key.GetAttribute(name) != present.key.GetAttribute(name)) return true;
    }
    return false;
  };
  // DescribeToken writes each version as exactly two raw bytes, so any other size means a damaged
  // store and is told apart from a changed slot.
  for (const std::string_view version : {item::kHardwareVersion, item::kFirmwareVersion}) {
    if (descriptor.key.GetAttribute(version).size() != 2) {
      return Refuse("Failed to load certificate: Invalid PKCS#11 Certificate store");
    }
  }
  if (differs({item::kSlotDescription, item::kManufacturerId, item::kHardwareVersion,
               item::kFirmwareVersion})) {
    return Refuse("Failed to load certificate: Slot is not consistent");
  }
  if (differs({item::kTokenLabel, item::kTokenManufacturerId, item::kTokenModel,
               item::kSerialNumber})) {
    return Refuse("Failed to load certificate: Token is not consistent");
  }
  return Status::Ok();
}

// Finds a listed certificate again on its token. The module and slot come first, then the
// comparison, the login and the search, since each step relies on the one before. The new entry is
// appended to certificates_, which is not cleared here.
Status Pkcs11Session::LoadFromDescriptor(const SecurityKeyDescriptor& descriptor,
                                         std::string_view pin) {
  const AsymmetricKey& items = descriptor.key;
  VM_TRY(SetDllPath(items.GetAttribute(item::kDllPath)));
  SetSlotId(TextToLong(items.GetAttribute(item::kSlotId)));
  // The PIN goes only to the token that it was listed with.
  VM_TRY(CheckSameToken(descriptor));
  VM_TRY(Login(pin));

  const KeyNames names{items.GetAttribute(item::kKeyId), items.GetAttribute(item::kCertSubject),
                       items.GetAttribute(item::kCertName)};
  // The token may have been rewritten since the listing, so the certificate under the stored id
  // must still have the same PEM text, character for character.
  ByteString pem;
  VM_TRY(GetPublicKeyPemById(names.id, pem));
  if (pem != items.GetAttribute(item::kPublicKeyPem)) {
    return Refuse("Failed to load certificate: Invalid PKCS#11 certificate store");
  }

  // Many tokens keep a certificate and its private key, and no public key beside them.
  KeyHandles handles;
  VM_TRY(FindObjectByIdSubjectLabel(kPublicKeyClass, names, handles.public_key));
  if (handles.public_key == 0)
    VM_TRY(FindObjectByIdSubjectLabel(kCertificateClass, names, handles.public_key));
  if (handles.public_key == 0)
    return Refuse("Failed to load certificate: No matched Certificate found");
  AsymmetricKey certified;
  bool found_any = false;
  VM_TRY(ReadCertifiedKey(pem, certified));
  VM_TRY(FindPrivateKeyFor(names, certified, handles.private_key, found_any));
  // Refuses only when the search reports private keys but none that fits. With none reported at
  // all, the entry is still loaded with a private key handle of 0.
  if (handles.private_key == 0 && found_any) {
    return Refuse(
        "Failed to load certificate: No private key on the token belongs to the certificate");
  }
  VM_TRY(AddEntry(pem, names, handles));
  current_key_ = 0;
  return Status::Ok();
}

}  // namespace vellumark
