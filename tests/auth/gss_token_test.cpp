#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "auth/errors.h"
#include "auth/kerberos/encryption_types.h"
#include "auth/kerberos/kerberos_client.h"
#include "auth/kerberos/kerberos_der.h"
#include "support/tools.h"

namespace vellumark {
namespace {

using namespace KerberosDer;

const std::string kKey128(16, '\x11');
const std::string kKey256(32, '\x22');

/// Two ends of one context under a shared subkey: the initiator and the acceptor.
struct TokenPair {
  explicit TokenPair(int etype) {
    const std::string& key = KerberosCrypto::KeySize(etype) == 32 ? kKey256 : kKey128;
    for (KerberosClient* end : {&initiator, &acceptor}) {
      end->set_current_etype(etype);
      end->set_acceptor_subkey(key);
    }
    acceptor.set_is_initiator(false);
  }
  KerberosClient initiator;
  KerberosClient acceptor;
};

std::string Flip(std::string token, size_t at, char value) {
  token[at] = value;
  return token;
}

TEST(GssTokens, RefusesWrapTokensWithTheirTexts) {
  TokenPair context(KerberosCrypto::kAes128CtsHmacSha256);
  ByteString token;
  ASSERT_TRUE(context.initiator.Wrap("the message", token).ok());
  const std::string good(token.view());
  const struct {
    const char* name;
    std::string token;
    const char* text;
  } kCases[] = {
      {"short", good.substr(0, 15), "Invalid Wrap token: too short"},
      {"a MIC's id", Flip(good, 0, '\x04'), "Invalid Wrap token id"},
      {"not sealed", Flip(good, 2, '\x04'), "Invalid Wrap token: not sealed"},
      {"filler", Flip(good, 3, '\0'), "Invalid Wrap token Filler"},
      {"extra count", Flip(good, 5, '\x01'), "Wrap token with non-zero EC field is not supported"},
      {"rotation", Flip(good, 7, '\x10'), "Wrap token with non-zero RCC field is not supported"},
      {"sequence number changed outside", Flip(good, 15, '\x09'),
       "Wrap token contains inconsistent header content"},
      {"ciphertext", Flip(good, 30, static_cast<char>(good[30] ^ 1)), "Integrity check error."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ByteString message("untouched");
    EXPECT_EQ(context.acceptor.Unwrap(c.token, message), error::kIntegrityCheck);
    EXPECT_EQ(context.acceptor.last_error_text(), c.text);
    EXPECT_EQ(message, "untouched");
    // In blocks the same, but for a token that ends within its header.
    message = "untouched";
    const Status blocked = context.acceptor.UnwrapBlock(c.token, true, message);
    EXPECT_EQ(blocked, c.token.size() < 16 ? error::kInvalidParameter : error::kIntegrityCheck);
    EXPECT_EQ(context.acceptor.last_error_text(), c.text);
    EXPECT_EQ(message, "untouched");
  }
  ByteString message;
  EXPECT_TRUE(context.acceptor.Unwrap(good, message).ok());
  EXPECT_EQ(message, "the message");
}

TEST(GssTokens, RefusesMicTokensWithTheirTexts) {
  TokenPair context(KerberosCrypto::kAes256CtsHmacSha1);
  ByteString token;
  ASSERT_TRUE(context.acceptor.GetMic("signed", token).ok());
  const std::string good(token.view());
  const struct {
    const char* name;
    std::string token;
    std::string message;
    const char* text;
  } kCases[] = {
      {"short", good.substr(0, 15), "signed", "Invalid MIC token: too short"},
      {"a Wrap token's id", Flip(good, 0, '\x05'), "signed", "Invalid MIC token id"},
      {"sealed", Flip(good, 2, '\x07'), "signed", "Invalid MIC token"},
      {"filler", Flip(good, 7, '\0'), "signed", "Invalid MIC token filler"},
      // A header alone carries an empty checksum, which never matches.
      {"no checksum", good.substr(0, 16), "signed", "Invalid checksum in the MIC Token"},
      {"other message", good, "signed!", "Invalid checksum in the MIC Token"},
      {"other sender", Flip(good, 2, '\x04'), "signed", "Invalid checksum in the MIC Token"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(context.initiator.VerifyMic(c.token, c.message), error::kIntegrityCheck);
    EXPECT_EQ(context.initiator.last_error_text(), c.text);
    EXPECT_EQ(context.initiator.VerifyMicBlock(c.token, c.message, true), error::kIntegrityCheck);
    EXPECT_EQ(context.initiator.last_error_text(), c.text);
  }
  EXPECT_TRUE(context.initiator.VerifyMic(good, "signed").ok());
  EXPECT_TRUE(context.initiator.VerifyMicBlock(good, "sig", false).ok());
  EXPECT_TRUE(context.initiator.VerifyMicBlock("", "ned", true).ok());
}

TEST(GssTokens, BlocksMakeAndReadTheTokensOfTheWholeMessage) {
  const std::string message = "thirty-two bytes of a message...";
  for (const int etype : {17, 18, 19, 20}) {
    SCOPED_TRACE(etype);
    TokenPair context(etype);
    // Our blocks of 5, 20 and 7 bytes give a token that the one-shot form opens.
    ByteString token;
    ASSERT_TRUE(context.initiator.WrapBlock(message.substr(0, 5), false, token).ok());
    ASSERT_TRUE(context.initiator.WrapBlock(message.substr(5, 20), false, token).ok());
    ASSERT_TRUE(context.initiator.WrapBlock(message.substr(25), true, token).ok());
    ByteString opened;
    ASSERT_TRUE(context.acceptor.Unwrap(token, opened).ok()) << etype;
    EXPECT_EQ(opened, message);
    EXPECT_EQ(context.initiator.sequence_number(), 1);

    // A one-shot token fed a byte at a time comes out whole, confounder and header removed.
    token.Clear();
    ASSERT_TRUE(context.acceptor.Wrap(message, token).ok());
    std::string pieces;
    for (size_t i = 0; i < token.size(); ++i) {
      ByteString piece;
      ASSERT_TRUE(
          context.initiator.UnwrapBlock(token.view().substr(i, 1), i + 1 == token.size(), piece)
              .ok())
          << i;
      pieces += piece.view();
    }
    EXPECT_EQ(pieces, message);

    // A MIC in blocks equals the one-shot MIC of the same sequence number.
    ByteString whole;
    ByteString blocked;
    context.initiator.set_sequence_number(5);
    ASSERT_TRUE(context.initiator.GetMic(message, whole).ok());
    context.initiator.set_sequence_number(5);
    ASSERT_TRUE(context.initiator.GetMicBlock(message.substr(0, 9), false, blocked).ok());
    EXPECT_TRUE(blocked.empty());
    ASSERT_TRUE(context.initiator.GetMicBlock(message.substr(9), true, blocked).ok());
    EXPECT_EQ(blocked, whole);
    EXPECT_EQ(context.initiator.sequence_number(), 6);
  }
}

TEST(GssTokens, BlocksRefuseTamperingAndHandOutNoFinalPlaintext) {
  TokenPair context(KerberosCrypto::kAes256CtsHmacSha384);
  ByteString token;
  const std::string message(200, 'p');
  ASSERT_TRUE(context.initiator.Wrap(message, token).ok());
  token[token.size() - 1] ^= 1;
  std::string pieces;
  ByteString piece;
  ASSERT_TRUE(context.acceptor.UnwrapBlock(token.view().substr(0, 150), false, piece).ok());
  pieces += piece.view();
  piece.Clear();
  EXPECT_EQ(context.acceptor.UnwrapBlock(token.view().substr(150), true, piece),
            error::kIntegrityCheck);
  EXPECT_TRUE(piece.empty());
  EXPECT_LT(pieces.size(), message.size());
  // The failure ended the message: the next call starts a new one.
  token[token.size() - 1] ^= 1;
  piece.Clear();
  ASSERT_TRUE(context.acceptor.UnwrapBlock(token, true, piece).ok());
  EXPECT_EQ(piece, message);
  // A final call before the shortest token is complete.
  EXPECT_EQ(context.acceptor.UnwrapBlock(token.view().substr(0, 40), true, piece),
            error::kInvalidParameter);
  EXPECT_EQ(context.acceptor.last_error_text(), "Invalid Wrap token: too short");
}

TEST(GssTokens, TheOtherTypesServeWholeWrapTokensOnly) {
  TokenPair context(KerberosCrypto::kRc4Hmac);
  ByteString token;
  ByteString message;
  ASSERT_TRUE(context.initiator.Wrap("rc4", token).ok());
  ASSERT_TRUE(context.acceptor.Unwrap(token, message).ok());
  EXPECT_EQ(message, "rc4");
  // Their checksums take no key, so anyone could make a MIC of them: none is made or taken.
  const std::string header("\x04\x04\x00\xFF\xFF\xFF\xFF\xFF\0\0\0\0\0\0\0\0", 16);
  for (const int etype : {KerberosCrypto::kDesCbcMd5, KerberosCrypto::kRc4Hmac}) {
    SCOPED_TRACE(etype);
    ByteString checksum;
    int checksum_type = 0;
    ASSERT_TRUE(
        KerberosCrypto::ComputeChecksum(etype, 25, "", "rc4" + header, checksum, checksum_type)
            .ok());
    context.initiator.set_current_etype(etype);
    context.acceptor.set_current_etype(etype);
    EXPECT_EQ(context.initiator.GetMic("rc4", token), error::kEtypeNotOffered);
    EXPECT_EQ(context.acceptor.VerifyMic(header + std::string(checksum.view()), "rc4"),
              error::kEtypeNotOffered);
  }
  for (const int etype : {KerberosCrypto::kDesCbcMd5, KerberosCrypto::kRc4Hmac}) {
    SCOPED_TRACE(etype);
    context.initiator.set_current_etype(etype);
    EXPECT_EQ(context.initiator.GetMicBlock("a", true, token), error::kEtypeNotOffered);
    EXPECT_EQ(context.initiator.last_error_text(), "Not supported");
    EXPECT_EQ(context.initiator.WrapBlock("a", true, token), error::kEtypeNotOffered);
  }
}

TEST(GssTokens, DesWrapTokensOpenWhateverTheirPadding) {
  // des-cbc-md5 keeps its pad in the plaintext (RFC 3961 6.2.1), after the sealed header: one
  // length of each pad, an aligned message among them.
  KerberosClient initiator;
  KerberosClient acceptor;
  for (KerberosClient* end : {&initiator, &acceptor}) {
    end->set_current_etype(KerberosCrypto::kDesCbcMd5);
    end->set_acceptor_subkey(std::string(8, '\x13'));
  }
  acceptor.set_is_initiator(false);
  for (size_t length = 0; length <= 9; ++length) {
    SCOPED_TRACE(length);
    const std::string message(length, 'm');
    ByteString token;
    ByteString opened;
    ASSERT_TRUE(initiator.Wrap(message, token).ok());
    ASSERT_TRUE(acceptor.Unwrap(token, opened).ok()) << acceptor.last_error_text().view();
    EXPECT_EQ(opened, message);
    ByteString answer;
    ASSERT_TRUE(acceptor.Wrap(message, answer).ok());
    ASSERT_TRUE(initiator.Unwrap(answer, opened).ok());
    EXPECT_EQ(opened, message);
  }
}

TEST(GssTokens, SettingsTakeLinesAndAnswerInHex) {
  KerberosClient client;
  const std::string key = test::ToHex(kKey128);
  ASSERT_TRUE(client.DoConfig("TestGSSWrap=17\r\n\r\n  " + key + "  \r\n41\r\n6869").ok());
  const std::string token(client.config_answer().view());
  EXPECT_EQ(token.substr(0, 32),
            "050406ff0000000000000000000000"
            "29");
  EXPECT_EQ(client.sequence_number(), 42);
  ASSERT_TRUE(client.DoConfig("TestGSSUNWrap=17\r\n" + key + "\r\n" + token).ok());
  EXPECT_EQ(client.config_answer(), "6869");
  ASSERT_TRUE(client.DoConfig("TestGSSGetMic=17\r\n" + key + "\r\n-1\r\n6869").ok());
  const std::string mic(client.config_answer().view());
  EXPECT_EQ(mic.substr(0, 32), "040404ffffffffffffffffffffffffff");
  EXPECT_TRUE(client.DoConfig("TestGSSVerifyMic=17\r\n" + key + "\r\n6869\r\n" + mic).ok());
  EXPECT_EQ(client.DoConfig("TestGSSVerifyMic=17\r\n" + key + "\r\n6868\r\n" + mic),
            error::kIntegrityCheck);
  EXPECT_EQ(client.DoConfig("TestGSSWrapBlock=23\r\n" + key + "\r\n1\r\n6869\r\ntrue"),
            error::kEtypeNotOffered);
}

// The acceptor, with AP-REQs made here under a key of a keytab written here.

constexpr int kServiceEtype = KerberosCrypto::kAes256CtsHmacSha1;
constexpr int kSessionEtype = KerberosCrypto::kAes128CtsHmacSha256;
const std::string kServiceKey(32, '\x5A');
const std::string kSessionKey(16, '\x3C');

void AppendCounted(std::string& out, std::string_view text) {
  out += static_cast<char>(text.size() >> 8);
  out += static_cast<char>(text.size());
  out += text;
}

/// A keytab of version 0x0502 with the service's one key.
std::string ServiceKeytab() {
  std::string record;
  record += std::string("\0\2", 2);  // Two components.
  AppendCounted(record, "EXAMPLE.COM");
  AppendCounted(record, "HTTP");
  AppendCounted(record, "localhost");
  record += std::string(
      "\0\0\0\1"
      "\0\0\0\0"
      "\3\0",
      10);  // Name type, time, kvno 3.
  record += static_cast<char>(kServiceEtype);
  AppendCounted(record, kServiceKey);
  std::string file("\5\2", 2);
  file += std::string("\0\0\0", 3) + static_cast<char>(record.size());
  return file + record;
}

void AppendName(DerBuffer& der, int number, std::initializer_list<std::string_view> parts,
                bool extra_field = false) {
  der.BeginConstructed(Context(number));
  der.BeginConstructed(kSequence);
  AppendExplicitInt(der, 0, 1);
  der.BeginConstructed(Context(1));
  der.BeginConstructed(kSequence);
  for (const std::string_view part : parts) der.AppendPrimitive(part, kGeneralString);
  der.EndConstructed();
  der.EndConstructed();
  if (extra_field) AppendExplicitInt(der, 2, 0);
  der.EndConstructed();
  der.EndConstructed();
}

ByteString Encrypted(int etype, std::string_view plaintext, std::string_view key, int usage,
                     int kvno = -1) {
  KerberosClient errors;
  KerberosEncryptedData data;
  data.etype = etype;
  data.kvno = kvno;
  EXPECT_TRUE(KerberosCrypto::Encrypt(etype, plaintext, key, usage, data.cipher, errors).ok());
  DerBuffer der;
  AppendEncryptedData(der, data);
  return ByteString(der.view());
}

std::string TimeText(int64_t seconds) {
  const std::time_t when = seconds;
  std::tm fields{};
  gmtime_r(&when, &fields);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%SZ", &fields);
  return text;
}

struct ApReqShape {
  std::string options = std::string("\0\x20\0\0\0", 5);  // mutual-required
  std::string client = "alice";
  int64_t skew_seconds = 0;
  bool with_time = true;
  int subkey_etype = KerberosCrypto::kAes128CtsHmacSha1;
  /// ad-etype-negotiation inside ad-if-relevant, when not empty.
  std::vector<int> negotiated;
  /// A third field in the ticket's server name, which RFC 4120 5.2.2 does not have.
  bool server_name_extra = false;
};

std::string ApReqToken(const ApReqShape& shape) {
  DerBuffer part;
  part.BeginConstructed(Application(3));
  part.BeginConstructed(kSequence);
  AppendExplicit(part, 0, std::string("\0\0\0\0\0", 5), der_tag::kBitString);
  part.BeginConstructed(Context(1));
  part.BeginConstructed(kSequence);
  AppendExplicitInt(part, 0, kSessionEtype);
  AppendExplicit(part, 1, kSessionKey, der_tag::kOctetString);
  part.EndConstructed();
  part.EndConstructed();
  AppendExplicit(part, 2, "EXAMPLE.COM", kGeneralString);
  AppendName(part, 3, {"alice"});
  part.BeginConstructed(Context(4));
  part.BeginConstructed(kSequence);
  AppendExplicitInt(part, 0, 1);
  AppendExplicit(part, 1, "", der_tag::kOctetString);
  part.EndConstructed();
  part.EndConstructed();
  AppendExplicit(part, 5, TimeText(std::time(nullptr)), der_tag::kGeneralizedTime);
  part.EndConstructed();
  part.EndConstructed();

  DerBuffer ticket;
  ticket.BeginConstructed(Application(1));
  ticket.BeginConstructed(kSequence);
  AppendExplicitInt(ticket, 0, 5);
  AppendExplicit(ticket, 1, "EXAMPLE.COM", kGeneralString);
  AppendName(ticket, 2, {"HTTP", "localhost"}, shape.server_name_extra);
  ticket.BeginConstructed(Context(3));
  ticket.Append(Encrypted(kServiceEtype, part, kServiceKey, 2, 3));
  ticket.EndConstructed();
  ticket.EndConstructed();
  ticket.EndConstructed();

  DerBuffer authenticator;
  authenticator.BeginConstructed(Application(2));
  authenticator.BeginConstructed(kSequence);
  AppendExplicitInt(authenticator, 0, 5);
  AppendExplicit(authenticator, 1, "EXAMPLE.COM", kGeneralString);
  AppendName(authenticator, 2, {shape.client});
  // Each token a fresh authenticator, as the acceptor refuses one it took before.
  static int microseconds = 0;
  AppendExplicitInt(authenticator, 4, ++microseconds);
  if (shape.with_time) {
    AppendExplicit(authenticator, 5, TimeText(std::time(nullptr) + shape.skew_seconds),
                   der_tag::kGeneralizedTime);
  }
  authenticator.BeginConstructed(Context(6));
  authenticator.BeginConstructed(kSequence);
  AppendExplicitInt(authenticator, 0, shape.subkey_etype);
  AppendExplicit(authenticator, 1, kKey128, der_tag::kOctetString);
  authenticator.EndConstructed();
  authenticator.EndConstructed();
  if (!shape.negotiated.empty()) {
    const auto ad = [](int type, std::string_view data) {
      DerBuffer der;
      der.BeginConstructed(kSequence);
      der.BeginConstructed(kSequence);
      AppendExplicitInt(der, 0, type);
      AppendExplicit(der, 1, data, der_tag::kOctetString);
      der.EndConstructed();
      der.EndConstructed();
      return ByteString(der.view());
    };
    DerBuffer etypes;
    etypes.BeginConstructed(kSequence);
    for (const int etype : shape.negotiated) etypes.AppendInt32(etype);
    etypes.EndConstructed();
    authenticator.BeginConstructed(Context(8));
    authenticator.Append(ad(1, ad(129, etypes)));
    authenticator.EndConstructed();
  }
  authenticator.EndConstructed();
  authenticator.EndConstructed();

  DerBuffer ap_req;
  ap_req.BeginConstructed(Application(14));
  ap_req.BeginConstructed(kSequence);
  AppendExplicitInt(ap_req, 0, 5);
  AppendExplicitInt(ap_req, 1, 14);
  AppendExplicit(ap_req, 2, shape.options, der_tag::kBitString);
  ap_req.BeginConstructed(Context(3));
  ap_req.Append(ticket);
  ap_req.EndConstructed();
  ap_req.BeginConstructed(Context(4));
  ap_req.Append(Encrypted(kSessionEtype, authenticator, kSessionKey, 11));
  ap_req.EndConstructed();
  ap_req.EndConstructed();
  ap_req.EndConstructed();
  ByteString token;
  EXPECT_TRUE(KerberosClient::BuildInitialContextToken(ap_req, token).ok());
  return std::string(token.view());
}

class GssAcceptor : public testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(dir_.Path("service.keytab"), ServiceKeytab());
    ASSERT_TRUE(acceptor_.SetKeytabFile(dir_.Path("service.keytab")).ok());
  }
  test::TempDir dir_;
  KerberosClient acceptor_;
};

TEST_F(GssAcceptor, AnswersMutualAuthenticationWithAnApRepUnderTheNegotiatedEtype) {
  ApReqShape shape;
  shape.negotiated = {99, 18, 17};
  ByteString reply;
  ASSERT_TRUE(acceptor_.AcceptApReqToken(ApReqToken(shape), true, reply).ok())
      << acceptor_.last_error_text().view();
  EXPECT_FALSE(acceptor_.is_initiator());
  EXPECT_EQ(acceptor_.context_key(), kKey128);
  EXPECT_EQ(acceptor_.current_etype(), 18);
  EXPECT_EQ(acceptor_.acceptor_subkey_etype(), 18);
  EXPECT_EQ(acceptor_.acceptor_subkey().size(), 32u);

  // The initiator reads it with the ticket's session key, whose type the EncryptedData names.
  ASSERT_TRUE(reply.StartsWith(std::string_view("\x60\x81", 2)));
  const std::string ap_rep(reply.view().substr(16));
  DerFields fields;
  ASSERT_TRUE(OpenApplicationSequence(ap_rep, fields).ok());
  std::string_view enc_part;
  ASSERT_TRUE(fields.Skip().ok() && fields.Skip().ok());
  ASSERT_TRUE(ReadExplicitEncoded(fields, enc_part).ok());
  KerberosEncryptedData data;
  ASSERT_TRUE(ParseEncryptedData(enc_part, data).ok());
  EXPECT_EQ(data.etype, kSessionEtype);
  EXPECT_EQ(data.kvno, -1);
  KerberosClient initiator;
  initiator.set_current_etype(kSessionEtype);
  initiator.set_session_key(kSessionKey);
  ASSERT_TRUE(initiator.ParseApRepToken(reply).ok()) << initiator.last_error_text().view();
  EXPECT_EQ(initiator.acceptor_subkey(), acceptor_.acceptor_subkey());
  EXPECT_EQ(initiator.acceptor_subkey_etype(), 18);
  EXPECT_EQ(initiator.acceptor_sequence_number(), acceptor_.acceptor_sequence_number());
}

TEST_F(GssAcceptor, WithoutMutualAuthenticationLeavesTheReplyAlone) {
  ApReqShape shape;
  shape.options = std::string("\0\0\0\0\0", 5);
  ByteString reply("untouched");
  ASSERT_TRUE(acceptor_.AcceptApReqToken(ApReqToken(shape), true, reply).ok());
  EXPECT_EQ(reply, "untouched");
  EXPECT_FALSE(acceptor_.is_initiator());
  EXPECT_EQ(acceptor_.context_key(), kKey128);
  EXPECT_EQ(acceptor_.current_etype(), KerberosCrypto::kAes128CtsHmacSha1);
  EXPECT_TRUE(acceptor_.acceptor_subkey().empty());
}

TEST_F(GssAcceptor, RefusesWhatRfc4120Refuses) {
  const auto shaped = [](auto change) {
    ApReqShape shape;
    change(shape);
    return shape;
  };
  const struct {
    const char* name;
    ApReqShape shape;
    Status code;
    const char* text;
  } kCases[] = {
      {"use-session-key", shaped([](ApReqShape& s) { s.options[1] = '\x60'; }),
       error::kInvalidParameter, "Use-session-key is not supported"},
      {"another client", shaped([](ApReqShape& s) { s.client = "mallory"; }),
       error::kInvalidParameter, "The authenticator names another client than the ticket."},
      {"late by 302 s", shaped([](ApReqShape& s) { s.skew_seconds = 302; }),
       error::kInvalidParameter,
       "Client time and Server time differs by more than the allowable clock skew"},
      {"early by 302 s", shaped([](ApReqShape& s) { s.skew_seconds = -302; }),
       error::kInvalidParameter,
       "Client time and Server time differs by more than the allowable clock skew"},
      {"no time", shaped([](ApReqShape& s) { s.with_time = false; }), error::kOutOfRange, ""},
      {"a server name of three fields", shaped([](ApReqShape& s) { s.server_name_extra = true; }),
       error::kInvalidParameter, "Invalid PrincipalName"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    acceptor_.ClearErrorText();
    ByteString reply("untouched");
    EXPECT_EQ(acceptor_.AcceptApReqToken(ApReqToken(c.shape), true, reply), c.code);
    EXPECT_EQ(acceptor_.last_error_text(), c.text);
    EXPECT_EQ(reply, "untouched");
  }
  // Five minutes ahead still passes, and the settings switch the check off.
  ByteString reply;
  EXPECT_TRUE(acceptor_
                  .AcceptApReqToken(ApReqToken(shaped([](ApReqShape& s) { s.skew_seconds = 300; })),
                                    false, reply)
                  .ok());
  ASSERT_TRUE(acceptor_
                  .DoConfig("TestGSSParseAPReq=" + test::ToHex(ApReqToken(shaped([](ApReqShape& s) {
                              s.skew_seconds = -3600;
                            }))))
                  .ok());
  EXPECT_TRUE(acceptor_.config_answer().StartsWith("60"));

  KerberosClient keyless;
  EXPECT_EQ(keyless.AcceptApReqToken(ApReqToken({}), true, reply), error::kFailed);
}

TEST(GssFraming, RefusesTokensOfAnotherShape) {
  KerberosClient client;
  const std::string ap_req = "\x6E\x03\x02\x01\x05";
  const auto frame = [](std::string_view oid, std::string_view id, std::string_view message) {
    std::string body = std::string(oid) + std::string(id) + std::string(message);
    return std::string("\x60", 1) + static_cast<char>(body.size()) + body;
  };
  const std::string kKerberosOid("\x06\x09\x2A\x86\x48\x86\xF7\x12\x01\x02\x02", 11);
  const std::string kOtherOid("\x06\x06\x2B\x06\x01\x05\x05\x02", 8);
  const struct {
    const char* name;
    std::string token;
  } kCases[] = {
      {"another mechanism", frame(kOtherOid, std::string("\x01\x00", 2), ap_req)},
      {"token id of one byte", frame(kKerberosOid, "\x01", ap_req)},
      {"no message", frame(kKerberosOid, std::string("\x01\x00", 2), "")},
      {"length past the end", frame(kKerberosOid, std::string("\x01\x00", 2), ap_req) + "\x30"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ByteString reply;
    std::string token = c.token;
    if (std::string_view(c.name) == "length past the end") token[1] = '\x7F';
    EXPECT_EQ(client.AcceptApReqToken(token, true, reply), error::kInvalidParameter);
    EXPECT_EQ(client.last_error_text(), "Invalid AP-REQ");
    EXPECT_EQ(client.ParseApRepToken(token), error::kInvalidParameter);
    EXPECT_EQ(client.last_error_text(), "Invalid AP-REQ");
  }
  // A KRB-ERROR where the AP-REP belongs.
  EXPECT_EQ(client.ParseApRepToken(
                frame(kKerberosOid, std::string("\x03\x00", 2), "\x7E\x03\x02\x01\x05")),
            error::kInvalidParameter);
  EXPECT_EQ(client.last_error_text(), "Error response");
}

}  // namespace
}  // namespace vellumark
