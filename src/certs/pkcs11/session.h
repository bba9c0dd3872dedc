#pragma once

#include <initializer_list>
#include <mutex>
#include <optional>
#include <string_view>

#include "certs/certificate.h"
#include "certs/pkcs11/cryptoki.h"
#include "platform/dynamic_library.h"

namespace vellumark {

/// A slot that holds a token. The texts are trimmed, but for the serial number.
struct Pkcs11SlotRecord {
  cryptoki::Ulong slot_id = 0;
  ByteString description;
  ByteString manufacturer;
  bool removable = false;
  ByteString token_label;
  ByteString token_model;
  ByteString token_serial_number;
  cryptoki::Ulong token_flags = 0;
};

/// A secret key or a certificate on a token.
struct Pkcs11KeyInfo {
  std::string_view id;
  std::string_view label;
  /// The certificate as PEM, or the key if the token gives it away.
  std::string_view data;
  /// "SecretKey" or "PublicKey".
  std::string_view kind;
  int type = 0;
  /// Among the session's certificates; -1 for a secret key.
  int entry_index = -1;
};

/// One session with a PKCS#11 token. The keys that it finds become certificates of type
/// cstSecurityKey, each of which is enough to find its key again. A failing call into the module
/// gives kTokenFailure, a call at the wrong time kInvalidParameter.
///
/// A session belongs to one thread at a time; sessions on separate threads may share a module,
/// which is initialised for threads (PKCS#11 v2.40, 5.4), or, where it cannot lock, is held by one
/// session at a time.
class Pkcs11Session : public ConfigurableObject {
 public:
  using Handle = cryptoki::Handle;

  Pkcs11Session() = default;
  Pkcs11Session(const Pkcs11Session&) = delete;
  Pkcs11Session& operator=(const Pkcs11Session&) = delete;
  ~Pkcs11Session() override { CloseSession(); }

  /// AlgorithmParameter and KeyId, in hexadecimal, and KeyLength.
  Status Config(const ConfigRequest& request) override;

  /// Closes the session and lets go of the module. The path, the slots and the mechanism stay.
  void Reset();
  /// Resets, then loads and initialises the module.
  Status SetDllPath(std::string_view path);
  Status ListSlots();
  /// Negative for none.
  void SetSlotId(int64_t slot_id);
  Status Login(std::string_view pin);
  Status Logout();
  bool IsLoggedIn() const { return logged_in_; }
  /// Without waiting: -1 when no slot has changed, 0 when one got a token, 1 when one lost it.
  int PollSlotEvent();
  Status SetEnableSlotEvents(bool enable);

  /// The certificates of the token that is logged in become the entries.
  Status ListTokenObjects();
  /// The same for the tokens of the module: the PIN goes to the token of that label, or, without
  /// a label, to the only one that needs a PIN. Tokens that need none are listed too.
  Status LoadAllTokens(std::string_view path, std::string_view pin, std::string_view token_label);
  /// Logs in to the token that the certificate was listed from, makes sure that it is the same one,
  /// and makes the certificate's key the current one.
  Status LoadFromCertificate(const Certificate& certificate);
  Status LoadFromDescriptor(const SecurityKeyDescriptor& descriptor, std::string_view pin);

  const ObjectArray<Pkcs11SlotRecord>& slots() const { return slots_; }
  const ObjectArray<Certificate>& certificates() const { return certificates_; }
  void SetCurrentKey(int index) { current_key_ = index; }
  void SetMechanism(cryptoki::Ulong type) { mechanism_type_ = type; }
  void SetAlgorithmParameter(std::string_view bytes) { algorithm_parameter_ = bytes; }

  // These use the current key and the mechanism. `output` is empty after a failure.
  Status Sign(std::string_view input, ByteString& output);
  Status Verify(std::string_view input, std::string_view signature);
  Status Encrypt(std::string_view input, ByteString& output);
  Status Decrypt(std::string_view input, ByteString& output);
  Status SignEncrypt(std::string_view input, ByteString& output);
  Status DecryptVerify(std::string_view input, ByteString& output);
  Status WrapKey(int index, ByteString& output);
  /// Adds an entry for the key.
  Status UnwrapKey(std::string_view wrapped, cryptoki::Ulong key_class, cryptoki::Ulong key_type);

  // These use the mechanism and the KeyId and KeyLength settings.
  Status GenerateKey();
  /// Adds an entry for an RSA pair.
  Status GenerateKeyPair();

  // The entries stay in the list.
  Status DestroyObject(Handle object);
  Status DeleteKey(int index);
  Status DeleteCertificate(int index);

 protected:
  virtual void FireSlotInfo(const Pkcs11SlotRecord& /*slot*/) {}
  virtual void FireKeyInfo(const Pkcs11KeyInfo& /*key*/) {}

 private:
  /// How an object is looked for: by the first of these that is not empty and finds one.
  struct KeyNames {
    std::string_view id;
    std::string_view subject = {};
    std::string_view label = {};
  };
  struct KeyHandles {
    Handle public_key = 0;
    Handle private_key = 0;
  };
  enum class KeyUse { kPublic, kPrivate, kEither };

  // session.cpp
  Status Refuse(std::string_view text) { return SetError(error::kInvalidParameter, text); }
  Status CheckResult(cryptoki::Result result, std::string_view function);
  Status RequireModule();
  Status RequireLogin();
  Status LoadModule();
  const char* FindMissingFunction();
  Status GetSlotIds(ValueArray<cryptoki::Ulong>& ids);
  Status GetSlotAndTokenInfo(cryptoki::Ulong slot_id, cryptoki::SlotInfo& slot,
                             cryptoki::TokenInfo& token);
  cryptoki::Result LoginAsUser(const ByteString& pin, cryptoki::Ulong token_flags);
  void CloseSession();

  // objects.cpp
  Status FindObjects(cryptoki::Ulong object_class, std::optional<cryptoki::Attribute> filter,
                     ValueArray<Handle>& objects);
  Status FindObjectByIdSubjectLabel(cryptoki::Ulong object_class, const KeyNames& names,
                                    Handle& object);
  /// All that the first search to find any finds.
  Status FindObjectsByIdSubjectLabel(cryptoki::Ulong object_class, const KeyNames& names,
                                     ValueArray<Handle>& objects);
  Status GetAttribute(Handle object, cryptoki::AttributeType type, ByteString& value);
  Status GetAttribute(Handle object, cryptoki::AttributeType type, cryptoki::Ulong& value);
  Status GetCertificatePem(Handle object, ByteString& pem);
  Status ExportPublicKeyPem(Handle object, ByteString& pem);
  Status GetPublicKeyPemById(std::string_view id, ByteString& pem);

  // key_pairing.cpp
  /// Of the private keys under the names, the one whose public half is `certified`: 0 when none
  /// is, and `found_any` tells whether there were others.
  Status FindPrivateKeyFor(const KeyNames& names, const AsymmetricKey& certified, Handle& key,
                           bool& found_any);
  /// The public key of a certificate, or a public key, as PEM.
  static Status ReadCertifiedKey(std::string_view pem, AsymmetricKey& key);
  Status IsPrivateHalfOf(Handle candidate, const AsymmetricKey& certified, bool& paired);
  Status ReadPublicHalf(Handle candidate, const AsymmetricKey& certified, AsymmetricKey& half);
  Status SignsForKey(Handle candidate, const AsymmetricKey& certified, bool& paired);

  // entries.cpp
  Status ListSecretKey(Handle object);
  Status ListCertificate(Handle object);
  Status AddKeyObject(Handle object);
  Status AddEntry(std::string_view pem, const KeyNames& names, KeyHandles handles);
  Status DescribeToken(SecurityKeyDescriptor& descriptor);
  /// Of the initialised tokens, the one that the PIN is for; refuses in words when it is unclear.
  Status FindPinToken(std::string_view token_label, const Pkcs11SlotRecord*& token);
  Status CheckSameToken(const SecurityKeyDescriptor& descriptor);

  // operations.cpp
  cryptoki::Mechanism mechanism() const;
  Status GetKeyHandle(int index, KeyUse use, Handle& key);
  Status GetCurrentKey(std::string_view operation, KeyUse use, Handle& key);
  Status Start(cryptoki::InitFunction* init, std::string_view name, Handle key);
  Status AuthenticateForKey(Handle key);
  template <typename Call>
  Status Produce(std::string_view name, ByteString& output, Call call);
  Status Transform(cryptoki::TransformFunction* function, std::string_view name,
                   std::string_view input, ByteString& output);

  ByteString dll_path_;
  platform::DynamicLibrary module_;
  cryptoki::Functions api_{};
  /// Held while the session has a module that cannot lock for itself.
  std::unique_lock<std::mutex> module_lock_;
  ObjectArray<Pkcs11SlotRecord> slots_;
  std::optional<cryptoki::Ulong> slot_id_;
  Handle session_ = 0;
  bool logged_in_ = false;
  ByteString pin_;

  ObjectArray<Certificate> certificates_;
  int current_key_ = -1;
  cryptoki::Ulong mechanism_type_ = 0;
  ByteString algorithm_parameter_;
  ByteString key_id_;
  int key_length_ = 0;
};

}  // namespace vellumark
