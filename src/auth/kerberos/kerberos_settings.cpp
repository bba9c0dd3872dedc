/*
 * Maps setting names to the client's fields and setters, and runs single GSS token operations for
 * the TestGSS names. Config compares the name with one setting after another; a query returns the
 * present value, anything else stores a new one. A name that starts with TestGSS goes to
 * ConfigTestGss, which splits the value into lines, loads them into the client's context fields,
 * runs the operation and returns its bytes, if it yields any, as hex text. Those are the same
 * fields that the client uses elsewhere, so what a test setting loads stays there after the call.
 */
#include <vector>

#include "auth/kerberos/kerberos_client.h"
#include "core/string_util.h"

namespace vellumark {
namespace {

/// The lines of a TestGSS value: CRLF between them, blanks trimmed, empty ones skipped. A line
/// that is missing reads as empty.
class GssLines {
 public:
  // The stored lines are views into `value`, so the text passed in must outlive this object.
  explicit GssLines(std::string_view value) {
    while (!value.empty()) {
      const size_t end = value.find("\r\n");
      const std::string_view line = StringUtil::Trim(value.substr(0, end));
      // A skipped line takes no index: "17\r\n\r\nAB" puts "17" at 0 and "AB" at 1.
      if (!line.empty()) lines_.push_back(line);
      value = end == std::string_view::npos ? std::string_view() : value.substr(end + 2);
    }
  }

  std::string_view Text(size_t index) const {
    return index < lines_.size() ? lines_[index] : std::string_view();
  }
  ByteString Bytes(size_t index) const { return StringUtil::HexDecode(Text(index)); }
  /// Decimal with an optional sign; reading stops at the first byte that is no digit.
  int Number(size_t index) const {
    std::string_view text = Text(index);
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
    int64_t value = 0;
    for (const char c : text) {
      if (!IsDigit(c)) break;
      value = value * 10 + (c - '0');
      // Stopping here keeps the sum far inside int64_t, at most 21474836479 however long the text
      // is. "-2147483648" still comes out right, because the digit that passes the limit is added
      // before the stop.
      if (value > INT32_MAX) break;
    }
    return static_cast<int>(negative ? -value : value);
  }
  // Only "True", in any case, counts. A missing line reads as false, so the block is then not the
  // last of its message.
  bool Final(size_t index) const { return EqualsNoCase(Text(index), "True"); }

 private:
  std::vector<std::string_view> lines_;
};

ByteString LowerHex(std::string_view bytes) { return StringUtil::HexEncode(bytes, true); }

}  // namespace

Status KerberosClient::ConfigTestGss(const ConfigRequest& request, bool& handled) {
  // Set before any work, so that a known setting counts as handled even when its operation fails.
  handled = true;
  const GssLines lines(request.value);
  // Every setting but the AP-REP one starts from the etype and key lines.
  const auto context = [&](bool with_sequence) {
    current_etype_ = lines.Number(0);
    acceptor_subkey_ = lines.Bytes(1);
    if (with_sequence) sequence_number_ = lines.Number(2);
  };
  // The bytes are read once the operation has run.
  const auto answer = [this](Status status, const ByteString& bytes) {
    // A failed operation returns here, before the config text is set. `bytes` must stay a
    // reference: the calls pass `out` both to the operation and to this lambda, and the order in
    // which arguments are evaluated is not fixed.
    VM_TRY(status);
    return ReturnConfigText(LowerHex(bytes));
  };
  ByteString out;
  if (request.NameIs("TestGSSParseAPRep")) {
    current_etype_ = lines.Number(0);
    // An AP-REP is decrypted with the session key, so this key does not go into the subkey, which
    // the parse fills in.
    session_key_ = lines.Bytes(1);
    VM_TRY(ParseApRepToken(lines.Bytes(2)));
    // Three lines: etype, key in hex and sequence number, such as "18", "0a1b" and "5".
    return ReturnConfigText(Concat(acceptor_subkey_etype_, "\r\n",
                                   LowerHex(acceptor_subkey_).view(), "\r\n",
                                   acceptor_sequence_number_));
  }
  if (request.NameIs("TestGSSParseAPReq")) {
    check_clock_skew_ = false;
    // `true` asks for a reply framed as a GSS token. `out` stays empty, and so does the text, when
    // the initiator did not ask for mutual authentication.
    return answer(AcceptApReqToken(lines.Bytes(0), true, out), out);
  }
  if (request.NameIs("TestGSSGetMic") || request.NameIs("TestGSSGetMicBlock")) {
    context(true);
    is_initiator_ = true;
    const bool blocks = request.NameIs("TestGSSGetMicBlock");
    return answer(
        blocks ? GetMicBlock(lines.Bytes(3), lines.Final(4), out) : GetMic(lines.Bytes(3), out),
        out);
  }
  if (request.NameIs("TestGSSVerifyMic")) {
    context(false);
    // The value lists the message before the token, the reverse of the parameters. The status is
    // the whole answer; no text is returned.
    return VerifyMic(lines.Bytes(3), lines.Bytes(2));
  }
  if (request.NameIs("TestGSSVerifyMicBlock")) {
    context(false);
    return VerifyMicBlock(lines.Bytes(3), lines.Bytes(2), lines.Final(4));
  }
  if (request.NameIs("TestGSSUNWrap")) {
    context(false);
    return answer(Unwrap(lines.Bytes(2), out), out);
  }
  if (request.NameIs("TestGSSUNWrapBlock")) {
    context(false);
    // `out` is new for each call, so the text holds just the plaintext that this block freed and
    // is empty when it freed none.
    return answer(UnwrapBlock(lines.Bytes(2), lines.Final(3), out), out);
  }
  if (request.NameIs("TestGSSWrap")) {
    context(true);
    return answer(Wrap(lines.Bytes(3), out), out);
  }
  if (request.NameIs("TestGSSWrapBlock")) {
    context(true);
    return answer(WrapBlock(lines.Bytes(3), lines.Final(4), out), out);
  }
  // Tells Config to carry on with the name; the Ok status returned with it means nothing by
  // itself.
  handled = false;
  return Status::Ok();
}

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
  // `set` must return a Status, as both returns of the lambda have to deduce the same type; this
  // also passes a setter's failure, such as that of reading a file, on to the caller. A query does
  // not call it.
  const auto text = [&request, this](const ByteString& field, auto set) {
    if (request.query) return ReturnConfigText(field);
    return set(request.value.view());
  };
  if (request.NameIs("LogKerberosPackets")) return flag(log_packets_);
  if (request.NameIs("UsePlatformKerberosAPI")) return flag(use_platform_api_);
  if (request.NameIs("EncodeAuthToken")) return flag(encode_auth_token_);
  if (request.NameIs("KDCOptions")) return number(kdc_options_);
  if (request.NameIs("MaxAuthRetryCount")) {
    if (request.query) return ReturnConfigInt(max_auth_retry_count_);
    return SetCostBound(request, max_auth_retry_count_);
  }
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
    // The TCP connection has a socket with its own log level, which would otherwise stay at the
    // old one.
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
  if (StartsWithNoCase(request.name, "TestGSS")) {
    bool handled = false;
    const Status status = ConfigTestGss(request, handled);
    // An unknown TestGSS name is not an error here; it falls through to the base class like other
    // unmatched names.
    if (handled) return status;
  }
  // The settings of the port and the socket base are not reachable from here.
  return ConfigurableObject::Config(request);
}

}  // namespace vellumark
