#include "core/configurable_object.h"

#include <algorithm>
#include <atomic>

namespace vellumark {
namespace {

// Stored and answered for the hosts that set it; the library has no other cryptography than its
// own.
std::atomic<bool> use_internal_crypto_api{false};

/// Reads or writes the variable of a Setting.
struct SettingAccess {
  void operator()(bool* variable) const {
    if (request.query) return answer.Assign(*variable ? words.yes : words.no);
    *variable = request.ValueIsTrue();
  }
  void operator()(int* variable) const {
    if (request.query) return answer.AppendInt(*variable);
    *variable = request.GetIntValue();
  }
  void operator()(uint32_t* variable) const {
    if (request.query) return answer.AppendInt(*variable);
    *variable = request.GetUIntValue();
  }
  void operator()(StringBase* variable) const {
    if (request.query) return answer.Assign(*variable);
    variable->Assign(request.value);
  }

  const ConfigRequest& request;
  BoolWords words;
  ByteString& answer;
};

}  // namespace

Status ConfigurableObject::SetError(Status status, std::string_view text) {
  SetErrorText(text);
  return status;
}

void ConfigurableObject::SetErrorCodeText(std::string_view prefix, int code,
                                          std::string_view suffix) {
  last_error_text_ = Concat(prefix, code, suffix);
  last_error_code_ = 0;
}

Status ConfigurableObject::SetOutOfMemoryText(Status status) {
  return status == error::kOutOfMemory ? SetError(status, "Out of memory.") : status;
}

void ConfigurableObject::ClearErrorText() {
  last_error_text_.Clear();
  last_error_code_ = 0;
}

void ConfigurableObject::ClearError() {
  ClearErrorText();
  charset_mode_ = 0;
}

Status ConfigurableObject::DoConfig(std::string_view statement) {
  // The statement may be the previous answer.
  const ConfigRequest request = ConfigRequest::Parse(statement);
  config_answer_.Clear();
  return Config(request);
}

Status ConfigurableObject::ReturnConfigText(std::string_view value) {
  config_answer_.Assign(value);
  return Status::Ok();
}

Status ConfigurableObject::ReturnConfigInt(int64_t value) {
  return ReturnConfigText(Concat(value));
}

Status ConfigurableObject::ReturnConfigBool(bool value, BoolWords words) {
  return ReturnConfigText(value ? words.yes : words.no);
}

bool ConfigurableObject::ApplySetting(const ConfigRequest& request,
                                      std::initializer_list<Setting> settings, BoolWords words) {
  const auto* setting = std::find_if(settings.begin(), settings.end(),
                                     [&](const Setting& row) { return request.NameIs(row.name); });
  if (setting == settings.end()) return false;
  config_answer_.Clear();
  std::visit(SettingAccess{request, words, config_answer_}, setting->variable);
  return true;
}

Status ConfigurableObject::Config(const ConfigRequest& request) {
  if (request.NameIs("CodePage")) {
    if (request.query) return ReturnConfigInt(GetCodePage());
    SetCodePage(request.GetIntValue());
  } else if (request.NameIs("LogLevel")) {
    if (request.query) return ReturnConfigInt(log_level_);
    SetLogLevel(request.GetIntValue());
  } else if (request.NameIs("CharsetMode")) {
    if (request.query) return ReturnConfigInt(charset_mode_);
    charset_mode_ = static_cast<int8_t>(request.GetIntValue());
  } else if (request.NameIs("LastError")) {
    if (request.query) return ReturnConfigText(last_error_text_);
  } else if (request.NameIs("ZeroMemory")) {
    if (request.query) return ReturnConfigBool(WipeFlag());
    SetWipeFlag(request.ValueIsTrue());
  } else if (request.NameIs("UseInternalCryptoAPI")) {
    if (request.query) return ReturnConfigBool(use_internal_crypto_api);
    use_internal_crypto_api = request.ValueIsTrue();
  } else if (!ApplySetting(request, {{"LogDebugFile", &debug_log_.file},
                                     {"LogDebugOption", &debug_log_.option}})) {
    return SetError(error::kFailed, "Unknown config setting.");
  }
  return Status::Ok();
}

}  // namespace vellumark
