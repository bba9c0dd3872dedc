#include "core/configurable_object.h"

#include <algorithm>
#include <atomic>

#include "core/credential_mask.h"

namespace vellumark {
namespace {

// Stored and answered for the hosts that set it; the library has no other cryptography than its
// own.
std::atomic<bool> use_internal_crypto_api{false};

/// Reads or writes the variable of a Setting.
struct SettingAccess {
  Status operator()(bool* variable) const {
    if (request.query) return Answer(*variable ? words.yes : words.no);
    *variable = request.ValueIsTrue();
    return Status::Ok();
  }
  Status operator()(int* variable) const {
    if (request.query) return Answer(Concat(*variable));
    *variable = request.GetIntValue();
    return Status::Ok();
  }
  Status operator()(uint32_t* variable) const {
    if (request.query) return Answer(Concat(*variable));
    *variable = request.GetUIntValue();
    return Status::Ok();
  }
  Status operator()(StringBase* variable) const {
    if (request.query) return Answer(*variable);
    variable->Assign(request.value);
    return Status::Ok();
  }
  Status operator()(CostBound bound) const {
    if (request.query) return Answer(Concat(*bound.variable));
    return owner.SetCostBound(request, *bound.variable, bound.range);
  }

  Status Answer(std::string_view text) const { return owner.ReturnConfigText(text); }

  ConfigurableObject& owner;
  const ConfigRequest& request;
  BoolWords words;
};

}  // namespace

void ConfigurableObject::SetErrorText(std::string_view text) {
  last_error_text_.Assign(text);
  MaskCredentials(last_error_text_);
}

void ConfigurableObject::AppendErrorText(std::string_view text) {
  last_error_text_.Append(text);
  MaskCredentials(last_error_text_);
}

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

std::optional<Status> ConfigurableObject::ApplySetting(const ConfigRequest& request,
                                                       std::initializer_list<Setting> settings,
                                                       BoolWords words) {
  const auto* setting = std::find_if(settings.begin(), settings.end(),
                                     [&](const Setting& row) { return request.NameIs(row.name); });
  if (setting == settings.end()) return std::nullopt;
  config_answer_.Clear();
  return std::visit(SettingAccess{*this, request, words}, setting->variable);
}

Status ConfigurableObject::SetCostBound(const ConfigRequest& request, int& bound,
                                        BoundRange range) {
  const std::optional<int> value = request.GetCheckedIntValue();
  if (!value || *value < range.low || *value > range.high) {
    return SetError(error::kInvalidParameter,
                    Concat("Invalid value for ", request.name, ": '", request.value,
                           "' is not a whole number from ", range.low, " to ", range.high, "."));
  }
  bound = *value;
  return Status::Ok();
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
