#include "auth/auth_token_generator.h"

#include <algorithm>

#include "asn1/der/der_fields.h"

namespace vellumark {
namespace {

constexpr std::string_view kSpnegoOid = "1.3.6.1.5.5.2";
constexpr std::string_view kKerberosOid = "1.2.840.113554.1.2.2";

/// An application-class or private-class constructed tag, as the GSS initial token's 0x60.
bool StartsWithApplicationTag(std::string_view token) {
  return !token.empty() && (static_cast<uint8_t>(token[0]) & 0x60) == 0x60;
}

/// The inverse of the widening of the names: the low byte of each code unit.
ByteString NarrowUtf16(std::string_view wide) {
  ByteString text;
  for (size_t i = 0; i + 1 < wide.size(); i += 2) text.AppendChar(wide[i]);
  return text;
}

void DumpItem(std::string_view label, const NtlmMessageBuffer& message,
              const NtlmSecurityBuffer& field, bool unicode, bool binary, ByteString& log) {
  if (field.length == 0) return;
  const std::string_view bytes = message.ClippedPayload(field);
  log.AppendChar('\t');
  log.Append(label);
  log.Append(": ");
  if (binary) {
    log.AppendHex(bytes);
  } else if (unicode) {
    log.Append(NarrowUtf16(bytes));
  } else {
    log.Append(bytes);
  }
  log.Append("\r\n");
}

Status DumpVersion(NtlmMessageBuffer& message, ByteString& log) {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  uint32_t skipped = 0;
  uint32_t revision = 0;
  VM_TRY(message.ReadInt(1, major));
  VM_TRY(message.ReadInt(1, minor));
  VM_TRY(message.ReadInt(2, build));
  VM_TRY(message.ReadInt(3, skipped));
  VM_TRY(message.ReadInt(1, revision));
  log.AppendFormat("\tOS Version: Version %u.%u (Build %u); NTLM Current Revision %u\r\n", major,
                   minor, build, revision);
  return Status::Ok();
}

/// Whether fixed fields may still follow: the position lies before the first payload item, or,
/// with no payload, before the end.
bool BeforePayload(const NtlmMessageBuffer& message, std::initializer_list<uint32_t> offsets) {
  uint32_t lowest = 0;
  for (const uint32_t offset : offsets) {
    if (offset > 0 && (lowest == 0 || offset < lowest)) lowest = offset;
  }
  return message.position() < (lowest > 0 ? lowest : message.size());
}

Status DumpNegotiate(NtlmMessageBuffer& message, ByteString& log) {
  uint32_t flags = 0;
  VM_TRY(message.ReadInt(4, flags));
  log.AppendFormat("\tNTLM Message Type: Negotiate\r\n\tFlags: 0x%x\r\n", flags);
  if (message.size() < 17) return Status::Ok();
  NtlmSecurityBuffer domain;
  NtlmSecurityBuffer workstation;
  VM_TRY(message.ReadSecurityBuffer(domain));
  VM_TRY(message.ReadSecurityBuffer(workstation));
  if (BeforePayload(message, {domain.offset, workstation.offset})) {
    VM_TRY(DumpVersion(message, log));
  }
  DumpItem("Supplied Domain", message, domain, false, false, log);
  DumpItem("Supplied Workstation", message, workstation, false, false, log);
  return Status::Ok();
}

std::string_view AvPairName(uint32_t id, ByteString& number) {
  switch (id) {
    case 1:
      return "1 (Server name)";
    case 2:
      return "2 (Domain name)";
    case 3:
      return "3 (DNS server name)";
    case 4:
      return "4 (DNS domain name)";
    case 7:
      return "7 (Timestamp)";
    default:
      number.AppendInt(id);
      return number;
  }
}

Status DumpChallenge(NtlmMessageBuffer& message, ByteString& log) {
  log.Append("\tNTLM Message Type: Challenge\r\n\tFlags: ");
  NtlmSecurityBuffer target_name;
  uint32_t flags = 0;
  VM_TRY(message.ReadSecurityBuffer(target_name));
  VM_TRY(message.ReadInt(4, flags));
  log.AppendFormat("0x%x\r\n", flags);
  DumpItem("Target Name", message, target_name, flags & ntlm_flag::kUnicode, false, log);
  ByteString bytes;
  VM_TRY(message.ReadBytes(8, bytes));
  log.Append("\tChallenge: ");
  log.AppendHex(bytes);
  log.Append("\r\n");
  VM_TRY(message.ReadBytes(8, bytes));
  if (flags & ntlm_flag::kTargetTypeServer) {
    log.Append("\tReserved: ");
    log.AppendHex(bytes);
    log.Append("\r\n");
  }
  NtlmSecurityBuffer target_info;
  VM_TRY(message.ReadSecurityBuffer(target_info));
  if ((flags & ntlm_flag::kTargetInfo) && target_info.length > 0) {
    log.Append("\tTarget Information: ");
    std::string_view list = message.ClippedPayload(target_info);
    while (list.size() >= 4) {
      const uint32_t id = static_cast<uint8_t>(list[0]) | static_cast<uint8_t>(list[1]) << 8;
      const size_t length = static_cast<uint8_t>(list[2]) | static_cast<uint8_t>(list[3]) << 8;
      list.remove_prefix(4);
      if (id == AuthTokenGenerator::kAvEol) break;
      ByteString number;
      log.Append("Type: ");
      log.Append(AvPairName(id, number));
      log.Append(", Data: ");
      log.Append(list.substr(0, length));
      log.AppendChar('\t');
      list.remove_prefix(std::min(length, list.size()));
    }
    log.Append("\r\n");
  }
  if (flags & ntlm_flag::kVersion) VM_TRY(DumpVersion(message, log));
  return Status::Ok();
}

Status DumpAuthenticate(NtlmMessageBuffer& message, ByteString& log) {
  log.Append("\tNTLM Message Type: Authenticate\r\n");
  NtlmSecurityBuffer lm;
  NtlmSecurityBuffer nt;
  NtlmSecurityBuffer domain;
  NtlmSecurityBuffer user;
  NtlmSecurityBuffer workstation;
  NtlmSecurityBuffer session_key;
  for (NtlmSecurityBuffer* field : {&lm, &nt, &domain, &user, &workstation}) {
    VM_TRY(message.ReadSecurityBuffer(*field));
  }
  const std::initializer_list<uint32_t> offsets = {lm.offset, nt.offset, domain.offset, user.offset,
                                                   workstation.offset};
  bool have_flags = false;
  uint32_t flags = 0;
  if (BeforePayload(message, offsets)) {
    VM_TRY(message.ReadSecurityBuffer(session_key));
    VM_TRY(message.ReadInt(4, flags));
    have_flags = true;
    log.AppendFormat("\tFlags: 0x%x\r\n", flags);
    if (BeforePayload(message, offsets)) VM_TRY(DumpVersion(message, log));
  }
  const bool unicode = have_flags && (flags & ntlm_flag::kUnicode);
  DumpItem("Domain Name", message, domain, unicode, false, log);
  DumpItem("User", message, user, unicode, false, log);
  DumpItem("Workstation", message, workstation, unicode, false, log);
  DumpItem("LM/LMv2 Response", message, lm, false, true, log);
  DumpItem("NTLM/NTLMv2 Response", message, nt, false, true, log);
  if (have_flags) DumpItem("Session Key", message, session_key, false, true, log);
  return Status::Ok();
}

Status ReadTaggedInt(DerFields& fields, int& value) {
  DerFields field;
  VM_TRY(fields.Enter(field));
  return field.ReadInt(value);
}

/// The elements inside the one element that an explicitly tagged field holds.
Status EnterExplicit(DerFields& fields, DerFields& inner) {
  DerFields field;
  VM_TRY(fields.Enter(field));
  return field.Enter(inner);
}

/// Lines of a Kerberos message, each after the indent.
struct KerberosLog {
  void Text(std::string_view label, std::string_view text) {
    log.Append(indent);
    log.Append(label);
    log.Append(text);
    log.Append("\r\n");
  }

  ByteString& log;
  std::string_view indent;
};

// apOptions, a KerberosFlags BIT STRING (RFC 4120 section 5.5.1).
Status DumpApOptions(DerFields& message, KerberosLog& out) {
  DerFields field;
  std::string_view options;
  VM_TRY(message.Enter(field));
  VM_TRY(field.ReadContent(options));
  out.log.Append(out.indent);
  if (options.size() >= 4) {
    const auto first = static_cast<uint8_t>(options[options.size() - 4]);
    out.log.AppendFormat("APOptions: use-session-key(%d) mutual-required(%d) ",
                         (first & 0x40) ? 1 : 0, (first & 0x20) ? 1 : 0);
    out.log.AppendHex(options);
    out.log.Append("\r\n");
  } else {
    out.log.Append("APOptions: Unknown\r\n");
  }
  return Status::Ok();
}

// Ticket (RFC 4120 section 5.3): its version, realm and service name.
Status DumpTicket(DerFields& message, KerberosLog& out) {
  DerFields ticket_application;
  DerFields ticket;
  int number = 0;
  VM_TRY(EnterExplicit(message, ticket_application));
  VM_TRY(ticket_application.Enter(ticket));
  VM_TRY(ReadTaggedInt(ticket, number));
  out.Text("Ticket: ", "");
  out.Text("\tTkt-vno: ", Concat(number));
  ByteString text;
  DerFields field;
  VM_TRY(ticket.Enter(field));
  VM_TRY(field.ReadContent(text));
  out.Text("\tRealm: ", text);
  DerFields sname;
  VM_TRY(EnterExplicit(ticket, sname));
  VM_TRY(ReadTaggedInt(sname, number));
  out.Text("\tPrincipal Name: ", Concat("type(", number, ")"));
  DerFields names;
  VM_TRY(EnterExplicit(sname, names));
  while (!names.empty()) {
    VM_TRY(names.ReadContent(text));
    out.Text("\t\tName: ", text);
  }
  return Status::Ok();
}

/// The outline of an AP-REQ (RFC 4120 section 5.5.1); other messages by their type.
Status DumpKerberosMessage(std::string_view der, ByteString& log, std::string_view indent) {
  if (der.empty()) return Status::Ok();
  DerFields application;
  DerFields message;
  VM_TRY(application.Open(der));
  VM_TRY(application.Enter(message));
  KerberosLog out{log, indent};
  int number = 0;
  VM_TRY(ReadTaggedInt(message, number));
  out.Text("Pvno : ", Concat(number));
  VM_TRY(ReadTaggedInt(message, number));
  if (number == 30) {
    log.Append("NSG Type : KRB-ERROR (30)\r\n");
    return Status::Ok();
  }
  if (number != 14) {
    log.AppendFormat("\t\tNSG Type : Unknown (%d)\r\n", number);
    return Status::Ok();
  }
  out.Text("NSG Type : AP-REQ (14)", "");
  VM_TRY(DumpApOptions(message, out));
  VM_TRY(DumpTicket(message, out));

  DerFields authenticator;
  VM_TRY(EnterExplicit(message, authenticator));
  VM_TRY(ReadTaggedInt(authenticator, number));
  out.Text("Authenticator Encryption Type: ", Concat(number));
  return Status::Ok();
}

Status DumpMechToken(std::string_view token, ByteString& log) {
  log.AppendFormat("\t\tFound mech token, length is %d. ", static_cast<int>(token.size()));
  if (!StartsWithApplicationTag(token)) {
    log.Append("\r\n");
    return Status::Ok();
  }
  DerFields outer;
  ByteString oid;
  VM_TRY(outer.Open(token));
  VM_TRY(outer.ReadOid(oid));
  if (oid != kKerberosOid) {
    log.Append("\t\tUnknown mech token, OID is ");
    log.Append(oid);
    log.Append("\r\n");
    return Status::Ok();
  }
  // RFC 4121 section 4.1: the two-byte token identifier reads as an empty element of tag 1 to 3.
  const uint8_t identifier = outer.NextTag();
  VM_TRY(outer.Skip());
  switch (identifier) {
    case 1:
      log.Append("Kerberos KRB_AP_REQ token:\r\n");
      break;
    case 2:
      log.Append("Kerberos KRB_AP_REP token:\r\n");
      break;
    case 3:
      log.Append("Kerberos KRB_ERROR token:\r\n");
      break;
    default:
      log.AppendFormat("Unknown type(%d)\r\n", identifier);
      return Status::Ok();
  }
  std::string_view message;
  VM_TRY(outer.ReadEncoded(message));
  return DumpKerberosMessage(message, log, "\t\t\t");
}

Status DumpGssToken(std::string_view token, ByteString& log) {
  log.Append("Found GSS-API token:\r\n");
  DerFields outer;
  ByteString oid;
  VM_TRY(outer.Open(token));
  VM_TRY(outer.ReadOid(oid));
  log.Append("\tOID: ");
  log.Append(oid);
  log.Append("\r\n");
  if (oid != kSpnegoOid) {
    log.Append("Unknown token OID.");
    return Status::Ok();
  }
  log.Append("\tFound SPNEGO token. ");
  const uint8_t tag = outer.NextTag();
  if (tag == 0xA1) {
    log.Append("Response token (NegTokenTarg).\r\n");
    return Status::Ok();
  }
  if (tag != 0xA0) {
    log.AppendFormat("Unknown token type (%d).\r\n", tag);
    return Status::Ok();
  }
  log.Append("Init token (NegTokenInit):\r\n");
  DerFields init_field;
  DerFields init;
  VM_TRY(outer.Enter(init_field));
  VM_TRY(init_field.Enter(init));
  while (!init.empty()) {
    const uint8_t element = init.NextTag();
    DerFields field;
    VM_TRY(init.Enter(field));
    if (element == 0xA0) {
      log.Append("\t\tFound mech types: \r\n");
      DerFields mechanisms;
      VM_TRY(field.Enter(mechanisms));
      while (!mechanisms.empty()) {
        VM_TRY(mechanisms.ReadOid(oid));
        log.Append("\t\t\t");
        log.Append(oid);
        log.Append("\r\n");
      }
    } else if (element == 0xA2) {
      std::string_view mech_token;
      VM_TRY(field.ReadContent(mech_token));
      VM_TRY(DumpMechToken(mech_token, log));
    }
  }
  return Status::Ok();
}

}  // namespace

Status AuthTokenGenerator::DumpToken(std::string_view token, ByteString& log) {
  if (token.empty()) {
    log.Append("Token is empty.\r\n");
    return Status::Ok();
  }
  if (token.starts_with("NTLMSSP")) {
    log.AppendFormat("Found NTLM token:\r\n\tLength: %d\r\n", static_cast<int>(token.size()));
    NtlmMessageBuffer message;
    message.Load(token);
    ByteString signature;
    uint32_t type = 0;
    VM_TRY(message.ReadCString(signature));
    VM_TRY(message.ReadInt(4, type));
    log.Append("\tNTLMSSP Signature: ");
    log.Append(signature);
    log.Append("\r\n");
    if (type == 1) VM_TRY(DumpNegotiate(message, log));
    if (type == 2) VM_TRY(DumpChallenge(message, log));
    if (type == 3) VM_TRY(DumpAuthenticate(message, log));
  } else if (StartsWithApplicationTag(token)) {
    VM_TRY(DumpGssToken(token, log));
  } else {
    log.Append("Unknown token type.\r\n");
  }
  log.Append("\tRaw Data: ");
  log.AppendBase64(token, {.line_length = Base64Format::kPemLineLength});
  log.Append("\r\n");
  return Status::Ok();
}

}  // namespace vellumark
