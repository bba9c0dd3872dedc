#include "auth/auth_token_generator.h"

#include "auth/errors.h"
#include "core/string_util.h"

namespace vellumark {
namespace {

constexpr std::string_view kRefused = "Could not process server's NTLM authentication token: ";

// The fixed fields of the two messages that are built (MS-NLMP sections 2.2.1.1 and 2.2.1.3).
constexpr size_t kNegotiateFlagsOffset = 12;
constexpr size_t kNegotiateDomainField = 16;
constexpr size_t kNegotiateWorkstationField = 24;
constexpr size_t kLmResponseField = 12;
constexpr size_t kNtResponseField = 20;
constexpr size_t kDomainField = 28;
constexpr size_t kUserField = 36;
constexpr size_t kWorkstationField = 44;

}  // namespace

Status AuthTokenGenerator::SetError(Status code, std::string_view text) {
  error_text_.Assign(text);
  return code;
}

void AuthTokenGenerator::SetCredentials(std::string_view protocol, std::string_view user,
                                        std::string_view password) {
  protocol_.Assign(protocol);
  password_.Assign(password);
  domain_.Clear();
  const size_t backslash = user.find('\\');
  if (backslash != std::string_view::npos) {
    domain_.Assign(user.substr(0, backslash));
    user_.Assign(user.substr(backslash + 1));
  } else {
    user_.Assign(user);
  }
}

Status AuthTokenGenerator::GetToken(ByteString& token, std::string_view protocol,
                                    std::string_view server, std::string_view input) {
  if (input.empty()) log_.Clear();
  // The format's 1,024-byte work buffer would cut long names; appending keeps them whole.
  log_.Append("Getting authentication token.\r\nParameters:\r\n\tprotocol=\"");
  log_.Append(protocol);
  log_.Append("\", user=\"");
  log_.Append(user_);
  log_.Append("\", domain=\"");
  log_.Append(domain_);
  log_.AppendFormat("\", password(len)=\"%d\", server=\"", static_cast<int>(password_.size()));
  log_.Append(server);
  log_.Append(server_side_ ? "\", server side=\"True\"\r\n" : "\", server side=\"False\"\r\n");
  if (!server_side_) {
    server_.Assign(server);
    protocol_.Assign(protocol);
    if (!input.empty()) {
      log_.Append("Input token - ");
      DumpToken(input, log_).Ignore();  // The description is for people; nothing hangs on it.
      log_.Append("Generating authentication data.\r\n");
      VM_TRY(BuildAuthenticateMessage(token, input));
    } else {
      log_.Append("Generating negotiate data.\r\n");
      VM_TRY(BuildNegotiateMessage(token));
    }
    if (!token.empty()) {
      log_.Append("Generated token - ");
      DumpToken(token, log_).Ignore();
    }
  }
  log_.Append("Finished getting authentication token.\r\n");
  return Status::Ok();
}

Status AuthTokenGenerator::BuildNegotiateMessage(ByteString& out) {
  NtlmMessageBuffer message;
  message.AppendBytes(NtlmMessageBuffer::kSignature);
  message.AppendInt(1, 4);
  message.AppendInt(0, 4);
  message.AppendBytes(std::string_view("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16));
  message.AppendVersion();
  flags_ = ntlm_flag::kNegotiate;
  uint32_t message_flags = flags_;
  if (!domain_.empty()) {
    VM_TRY(message.SetSecurityBuffer(kNegotiateDomainField, domain_));
    message_flags |= ntlm_flag::kOemDomainSupplied;
  }
  if (!workstation_.empty()) {
    VM_TRY(message.SetSecurityBuffer(kNegotiateWorkstationField, workstation_));
    message_flags |= ntlm_flag::kOemWorkstationSupplied;
  }
  VM_TRY(message.WriteIntAt(kNegotiateFlagsOffset, message_flags, 4));
  out = message.data();
  return Status::Ok();
}

Status AuthTokenGenerator::ReadChallenge(NtlmMessageBuffer& message, ByteString& server_challenge,
                                         std::vector<NtlmAvPair>& pairs) {
  const auto truncated = [this] {
    return SetError(error::kFailed, Concat(kRefused, "invalid message length."));
  };
  ByteString signature;
  if (!message.ReadCString(signature).ok() || signature != "NTLMSSP") {
    return SetError(error::kFailed, Concat(kRefused, "invalid signature."));
  }
  uint32_t type = 0;
  if (!message.ReadInt(4, type).ok()) return truncated();
  if (type != 2) return SetError(error::kFailed, Concat(kRefused, "invalid message type."));
  NtlmSecurityBuffer target_name;
  uint32_t server_flags = 0;
  if (!message.ReadSecurityBuffer(target_name).ok() || !message.ReadInt(4, server_flags).ok()) {
    return truncated();
  }
  if (server_flags & ntlm_flag::kUnicode) {
    flags_ &= ~ntlm_flag::kOem;
  } else if (!(server_flags & ntlm_flag::kOem)) {
    return SetError(error::kFailed, Concat(kRefused, "no charset negotiated."));
  }
  if (!(server_flags & (ntlm_flag::kNtlm | ntlm_flag::kExtendedSessionSecurity))) {
    return SetError(error::kFailed, Concat(kRefused, "no NTLM version negotiated."));
  }
  if (server_flags & ntlm_flag::kRequestTarget) flags_ |= ntlm_flag::kTargetInfo;

  ByteString reserved;
  if (!message.ReadBytes(8, server_challenge).ok() || !message.ReadBytes(8, reserved).ok()) {
    return truncated();
  }
  NtlmSecurityBuffer target_info;
  if (!message.ReadSecurityBuffer(target_info).ok()) return truncated();
  if (!(server_flags & ntlm_flag::kTargetInfo) || target_info.length == 0) return Status::Ok();

  std::string_view list;
  if (!message.Payload(target_info, list).ok()) return truncated();
  while (list.size() >= 4) {
    const auto id =
        static_cast<uint16_t>(static_cast<uint8_t>(list[0]) | static_cast<uint8_t>(list[1]) << 8);
    const size_t length = static_cast<uint8_t>(list[2]) | static_cast<uint8_t>(list[3]) << 8;
    list.remove_prefix(4);
    if (id == kAvEol) return Status::Ok();
    if (length > list.size()) return truncated();
    pairs.push_back({id, ByteString(list.substr(0, length))});
    list.remove_prefix(length);
  }
  // A list without MsvAvEOL ends with the target information.
  return Status::Ok();
}

Status AuthTokenGenerator::BuildAuthenticateMessage(ByteString& out, std::string_view challenge) {
  NtlmMessageBuffer input;
  input.Load(challenge);
  ByteString server_challenge;
  std::vector<NtlmAvPair> pairs;
  VM_TRY(ReadChallenge(input, server_challenge, pairs));

  NtlmMessageBuffer message;
  message.AppendBytes(NtlmMessageBuffer::kSignature);
  message.AppendInt(3, 4);
  message.AppendBytes(ByteString(48, '\0'));
  message.AppendInt(flags_, 4);
  message.AppendVersion();

  ByteString lm_response;
  ByteString nt_response;
  VM_TRY(ComputeResponses(server_challenge, pairs, lm_response, nt_response));

  const auto write = [&](size_t field, std::string_view bytes) -> Status {
    if (message.SetSecurityBuffer(field, bytes).ok()) return Status::Ok();
    return SetError(error::kNtlmWriteOverflow, "Error in WriteInt: Attempt to overflow buffer.");
  };
  VM_TRY(write(kDomainField, NtlmUnicode(domain_)));
  VM_TRY(write(kUserField, NtlmUnicode(user_)));
  VM_TRY(write(kWorkstationField, NtlmUnicode(workstation_)));
  VM_TRY(write(kLmResponseField, lm_response));
  VM_TRY(write(kNtResponseField, nt_response));
  out = message.data();
  return Status::Ok();
}

}  // namespace vellumark
