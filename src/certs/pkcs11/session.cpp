// Pkcs11Session: the module, its slots and the login.

#include "certs/pkcs11/session.h"

#include <algorithm>
#include <map>
#include <memory>

#include "core/string_util.h"

namespace vellumark {
namespace {

using namespace cryptoki;

// Loads a PKCS#11 module, lists its slots and keeps one logged-in session for the rest of the
// class. The calls build on each other: SetDllPath opens the module and fills api_, SetSlotId
// picks a slot, and Login opens session_ and keeps the PIN. RequireModule and RequireLogin guard
// these steps, and Reset undoes them in reverse. Module state is shared by the whole process,
// because several sessions may load the same library. Text fields of slots and tokens have a fixed
// width and no terminator, so they are trimmed by their array size.
template <size_t N>
std::string_view Trimmed(const char (&field)[N]) {
  return StringUtil::Trim({field, N});
}

/// What the process knows of a module, which it never finalises or unloads.
struct ModuleState {
  // Set once and kept, because a later session is told only that the module is already initialised
  // and could not learn this again.
  bool single_threaded = false;
  // Held by a session for as long as it has a single-threaded module loaded, not just for one
  // call.
  std::mutex calls;
};

// Guards the map and also the initialisation itself, so two sessions cannot initialise a module at
// the same moment.
std::mutex modules_mutex;

// Known by their C_Initialize, one function of one loaded library.
std::map<Result (*)(void*), std::unique_ptr<ModuleState>>& Modules() {
  // Never deleted, so a session destroyed during process exit can still release a lock that lives
  // in one of these states.
  static auto* modules = new std::map<Result (*)(void*), std::unique_ptr<ModuleState>>;
  return *modules;
}

// A module called from several threads must be told so: without CKF_OS_LOCKING_OK it may take
// the application for single-threaded and lock nothing. A module initialised before, by another
// session or the host, answers CKR_CRYPTOKI_ALREADY_INITIALIZED and keeps the first arguments; one
// that the host has finalised starts again. One that cannot lock is initialised without them and
// called by one session at a time.
Result InitializeForThreads(Result (*initialize)(void*), ModuleState*& state) {
  const std::lock_guard lock(modules_mutex);
  std::unique_ptr<ModuleState>& known = Modules()[initialize];
  if (!known) known = std::make_unique<ModuleState>();
  state = known.get();
  InitializeArguments arguments{.flags = kOsLockingOk};
  Result result = initialize(&arguments);
  if (result == kCantLock) {
    result = initialize(nullptr);
    // The flag is set only when the module accepts the second attempt; any other result goes back
    // to the caller as a failure.
    if (result == kOk || result == kAlreadyInitialized) state->single_threaded = true;
  }
  return result == kAlreadyInitialized ? kOk : result;
}

}  // namespace

Status Pkcs11Session::Config(const ConfigRequest& request) {
  // These two settings hold raw bytes and travel as hex in both directions. Other names fall
  // through to KeyLength and then to the base class.
  ByteString* bytes = request.NameIs("AlgorithmParameter") ? &algorithm_parameter_
                      : request.NameIs("KeyId")            ? &key_id_
                                                           : nullptr;
  if (bytes && request.query)
    return ReturnConfigText(StringUtil::HexEncode(*bytes, /*lower_case=*/true));
  if (bytes) bytes->AppendHexDecoded(request.value);
  if (bytes || ApplySetting(request, {{"KeyLength", &key_length_}})) return Status::Ok();
  return ConfigurableObject::Config(request);
}

Status Pkcs11Session::CheckResult(Result result, std::string_view function) {
  if (result == kOk) return Status::Ok();
  return SetError(error::kTokenFailure,
                  Concat("Failed to call function ", function, ": ", ResultText(result)));
}

Status Pkcs11Session::RequireModule() {
  return module_.is_open() ? Status::Ok() : Refuse("Please set DllPath first.");
}

Status Pkcs11Session::RequireLogin() {
  // Checked first, so the message names the earliest step that is lacking.
  VM_TRY(RequireModule());
  return logged_in_ ? Status::Ok() : Refuse("Please login first.");
}

// The token logs the user out when the last session closes.
void Pkcs11Session::CloseSession() {
  if (session_ != 0) api_.C_CloseSession(session_);
  session_ = 0;
  logged_in_ = false;
}

// C_Finalize is never called: the host, or another session, may be using the same module. The
// module stays in memory with its threads and handlers.
void Pkcs11Session::Reset() {
  // Must come first: closing the session calls through api_, needs the module loaded and, for a
  // single-threaded module, still needs module_lock_.
  CloseSession();
  api_ = {};
  module_lock_ = {};
  module_.Close();
  slot_id_.reset();
  pin_.Clear();
  certificates_.clear();
  current_key_ = -1;
  algorithm_parameter_.Clear();
  key_id_.Clear();
  key_length_ = 0;
}

Status Pkcs11Session::SetDllPath(std::string_view path) {
  dll_path_ = path;
  // Also releases this session's own module lock, without which loading the same single-threaded
  // module again would wait on itself.
  Reset();
  slots_.clear();
  if (dll_path_.empty()) return Status::Ok();
  if (!module_.Open(dll_path_.c_str())) {
    return SetError(error::kFailed, Concat("Failed to load PKCS11 library (", dll_path_, ")."));
  }
  const Status status = LoadModule();
  if (!status.ok()) {
    dll_path_.Clear();
    Reset();
  }
  return status;
}

Status Pkcs11Session::LoadModule() {
  if (const char* missing = FindMissingFunction()) {
    return Refuse(Concat("Invalid library: Can't load ", missing, " function."));
  }
  ModuleState* state = nullptr;
  if (const Result result = InitializeForThreads(api_.C_Initialize, state); result != kOk) {
    return SetError(error::kTokenFailure,
                    Concat("Failed to initialize the PKCS#11 library, ErrorCode: ",
                           static_cast<int>(result), '.'));
  }
  // Waits here while another session uses the module, and keeps the lock until Reset.
  if (state->single_threaded) module_lock_ = std::unique_lock(state->calls);
  return Status::Ok();
}

const char* Pkcs11Session::FindMissingFunction() {
  const char* missing = nullptr;
  // Goes on after a missing function but remembers only the first, whose name is returned; null
  // means that all were found. The optional third argument replaces the name in the message.
  const auto find = [&](const char* name, auto*& function, const char* shown = nullptr) {
    if (!module_.Find(name, function) && !missing) missing = shown ? shown : name;
  };
  find("C_Initialize", api_.C_Initialize);
  find("C_Finalize", api_.C_Finalize);
  find("C_GetSlotList", api_.C_GetSlotList);
  find("C_GetSlotInfo", api_.C_GetSlotInfo);
  find("C_GetTokenInfo", api_.C_GetTokenInfo);
  find("C_OpenSession", api_.C_OpenSession);
  find("C_CloseSession", api_.C_CloseSession);
  find("C_Login", api_.C_Login);
  find("C_Logout", api_.C_Logout);
  find("C_FindObjectsInit", api_.C_FindObjectsInit);
  find("C_FindObjects", api_.C_FindObjects);
  find("C_FindObjectsFinal", api_.C_FindObjectsFinal);
  find("C_GetAttributeValue", api_.C_GetAttributeValue);
  find("C_GenerateKey", api_.C_GenerateKey);
  find("C_GenerateKeyPair", api_.C_GenerateKeyPair);
  find("C_DestroyObject", api_.C_DestroyObject);
  find("C_SignInit", api_.C_SignInit);
  find("C_Sign", api_.C_Sign);
  find("C_VerifyInit", api_.C_VerifyInit);
  find("C_Verify", api_.C_Verify);
  find("C_EncryptInit", api_.C_EncryptInit);
  find("C_Encrypt", api_.C_Encrypt);
  find("C_DecryptInit", api_.C_DecryptInit);
  find("C_Decrypt", api_.C_Decrypt);
  find("C_SignEncryptUpdate", api_.C_SignEncryptUpdate);
  find("C_DecryptVerifyUpdate", api_.C_DecryptVerifyUpdate);
  find("C_WrapKey", api_.C_WrapKey);
  find("C_UnwrapKey", api_.C_UnwrapKey, "C_UnWrapKey");
  find("C_WaitForSlotEvent", api_.C_WaitForSlotEvent);
  return missing;
}

Status Pkcs11Session::GetSlotIds(ValueArray<Ulong>& ids) {
  constexpr uint8_t kWithToken = 1;
  Ulong count = 0;
  VM_TRY(CheckResult(api_.C_GetSlotList(kWithToken, nullptr, &count), "C_GetSlotList"));
  ids.resize(count);
  // With no slots there is nothing to fetch, and an empty array's null pointer would only ask for
  // the count again.
  if (count > 0)
    VM_TRY(CheckResult(api_.C_GetSlotList(kWithToken, ids.data(), &count), "C_GetSlotList"));
  // A token may be pulled out between the calls: if 3 were announced and 2 written, the list
  // shrinks to 2.
  ids.resize(std::min<size_t>(count, ids.size()));
  return Status::Ok();
}

// A token that cannot describe itself leaves its fields empty.
Status Pkcs11Session::GetSlotAndTokenInfo(Ulong slot_id, SlotInfo& slot, TokenInfo& token) {
  VM_TRY(CheckResult(api_.C_GetSlotInfo(slot_id, &slot), "C_GetSlotInfo"));
  api_.C_GetTokenInfo(slot_id, &token);
  return Status::Ok();
}

Status Pkcs11Session::ListSlots() {
  VM_TRY(RequireModule());
  slots_.clear();
  ValueArray<Ulong> ids;
  VM_TRY(GetSlotIds(ids));
  if (ids.empty()) {
    return SetError(error::kTokenFailure,
                    "Can't connect to token, make sure one USB Token has been inserted.");
  }
  for (const Ulong id : ids) {
    SlotInfo slot{};
    // Cleared for each slot because a failed C_GetTokenInfo is ignored, and the fields are read
    // regardless.
    TokenInfo token{};
    VM_TRY(GetSlotAndTokenInfo(id, slot, token));
    slots_.push_back(
        {id, Trimmed(slot.description), Trimmed(slot.manufacturer),
         (slot.flags & kRemovableDevice) != 0, Trimmed(token.label), Trimmed(token.model),
         std::string_view(token.serial_number, sizeof token.serial_number), token.flags});
    FireSlotInfo(slots_.back());
  }
  return Status::Ok();
}

void Pkcs11Session::SetSlotId(int64_t slot_id) {
  // A negative id clears the choice; 0 is a valid slot and is kept.
  slot_id_ = slot_id < 0 ? std::nullopt : std::optional<Ulong>(slot_id);
}

Status Pkcs11Session::Login(std::string_view pin) {
  VM_TRY(RequireModule());
  // An existing login is kept whatever PIN or slot is now given; changing either takes a Logout
  // first.
  if (logged_in_) return Status::Ok();
  if (!slot_id_) return Refuse("Please set the slot id first.");
  // Fills the list on first use, which also fires the slot events. A failure shows up as the slot
  // not being found.
  if (slots_.empty()) ListSlots().Ignore();
  const auto slot = std::find_if(slots_.begin(), slots_.end(), [this](const Pkcs11SlotRecord& s) {
    return s.slot_id == *slot_id_;
  });
  if (slot == slots_.end()) return Refuse("The specified slot id is not found.");

  Handle session = 0;
  VM_TRY(CheckResult(
      api_.C_OpenSession(*slot_id_, kReadWriteSerialSession, nullptr, nullptr, &session),
      "C_OpenSession"));
  // Set before the login because LoginAsUser and CloseSession both work on session_.
  session_ = session;
  ByteString given_pin = pin;
  if (const Result result = LoginAsUser(given_pin, slot->token_flags);
      result != kOk && result != kUserAlreadyLoggedIn) {
    CloseSession();
    return CheckResult(result, "C_Login");
  }
  logged_in_ = true;
  // Kept only after success, for the keys that AuthenticateForKey must unlock again.
  pin_ = std::move(given_pin);
  return Status::Ok();
}

Result Pkcs11Session::LoginAsUser(const ByteString& pin, Ulong token_flags) {
  if (!pin.empty()) return api_.C_Login(session_, kUser, pin.data(), pin.size());
  // Without a PIN, a token that demands no login is used as it is.
  if (!(token_flags & kLoginRequired)) return kOk;

  // Without a PIN, a token that has a keypad asks for it itself.
  const Result result = api_.C_Login(session_, kUser, nullptr, 0);
  if (result == kOk || result == kUserAlreadyLoggedIn ||
      (token_flags & kProtectedAuthenticationPath)) {
    return result;
  }
  // A token without a keypad may reject the null pointer, so it is tried again with a real pointer
  // and length 0.
  return api_.C_Login(session_, kUser, "", 0);
}

Status Pkcs11Session::Logout() {
  VM_TRY(RequireLogin());
  const Result result = api_.C_Logout(session_);
  // The session closes even if C_Logout failed; the result reported is still that of the logout.
  CloseSession();
  return CheckResult(result, "C_Logout");
}

int Pkcs11Session::PollSlotEvent() {
  Ulong slot = 0;
  ValueArray<Ulong> ids;
  if (!module_.is_open() || api_.C_WaitForSlotEvent(kDontBlock, &slot, nullptr) != kOk ||
      !GetSlotIds(ids).ok()) {
    return -1;
  }
  // The list holds only slots with a token, so absence means removal. For an event on slot 2, a
  // list of 0 and 1 gives 1, and a list of 0 and 2 gives 0; -1 means no event or a failed call.
  return std::find(ids.begin(), ids.end(), slot) == ids.end() ? 1 : 0;
}

Status Pkcs11Session::SetEnableSlotEvents(bool /*enable*/) {
  return SetError(error::kNotSupported, "EnableSlotEvents is not supported.");
}

}  // namespace vellumark
