#include "auth/kerberos/kerberos_client.h"

namespace vellumark {

Status KerberosClient::Config(const ConfigRequest& request) {
  const auto flag = [&request, this](bool& field) {
    if (request.query) return ReturnConfigText(field ? "1" : "0");
    field = request.ValueIsTrue();
    return Status::Ok();
  };
  const auto number = [&request, this](int& field) {
    if (request.query) return ReturnConfigInt(field);
    field = request.GetIntValue();
    return Status::Ok();
  };
  const auto text = [&request, this](const ByteString& field, auto set) {
    if (request.query) return ReturnConfigText(field);
    return set(request.value.view());
  };
  if (request.NameIs("LogKerberosPackets")) return flag(log_packets_);
  if (request.NameIs("UsePlatformKerberosAPI")) return flag(use_platform_api_);
  if (request.NameIs("EncodeAuthToken")) return flag(encode_auth_token_);
  if (request.NameIs("KDCOptions")) return number(kdc_options_);
  if (request.NameIs("MaxAuthRetryCount")) return number(max_auth_retry_count_);
  if (request.NameIs("IncludePAC")) {
    if (request.query) return ReturnConfigBool(include_pac_);
    include_pac_ = request.ValueIsTrue();
    return Status::Ok();
  }
  if (request.NameIs("EncryptionTypes")) {
    if (request.query) return ReturnConfigText(FormatRequestedEtypes());
    return SetEncryptionTypes(request.value);
  }
  if (request.NameIs("LogLevel")) {
    if (request.query) return ReturnConfigInt(log_level());
    SetLogLevel(request.GetIntValue());
    kdc_tcp_.socket().SetLogLevel(request.GetIntValue());
    return Status::Ok();
  }
  if (request.NameIs("LocalHost")) {
    return text(GetLocalHost(), [this](std::string_view value) {
      SetLocalHost(value);
      return Status::Ok();
    });
  }
  if (request.NameIs("LocalPort")) {
    if (request.query) return ReturnConfigInt(GetLocalPort());
    SetLocalPort(request.GetIntValue());
    return Status::Ok();
  }
  if (request.NameIs("KerberosKeytabFile") || request.NameIs("KeytabFile")) {
    return text(keytab_.path(), [this](std::string_view value) { return SetKeytabFile(value); });
  }
  if (request.NameIs("CredentialsCacheFile")) {
    return text(credentials_cache_file_, [this](std::string_view value) {
      SetCredentialsCacheFile(value);
      return Status::Ok();
    });
  }
  if (request.NameIs("Krb5Config")) {
    return text(krb5_config_.path(),
                [this](std::string_view value) { return SetKrb5Config(value); });
  }
  if (request.NameIs("UseTCP")) {
    if (request.query) return ReturnConfigText(use_tcp_ ? "1" : "0");
    return SetUseTcp(request.ValueIsTrue());
  }
  // The settings of the port and the socket base are not reachable from here.
  return ConfigurableObject::Config(request);
}

}  // namespace vellumark
