/*
 * Runs the Kerberos GSS code of KerberosClient against MIT's library, which a Python child process
 * drives through python3-gssapi. GssPeer sends that child one operation a line and returns its
 * answer, while Setting and Bytes drive the client through its text settings. The first test makes
 * the client the acceptor of an MIT initiator's context; the second reads the AP-REP of an MIT
 * acceptor and goes on as the initiator. In both, the handshake has to come first, because the
 * subkey it yields protects the wrapped messages and MICs exchanged afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "auth/errors.h"
#include "auth/kerberos/credential_cache.h"
#include "auth/kerberos/kerberos_client.h"
#include "support/kdc_realm.h"
#include "support/pipe_peer.h"
#include "support/tools.h"

namespace vellumark {
namespace {

using test::FromHex;
using test::kPassword;
using test::Realm;
using test::ToHex;

/// python3-gssapi, holding an initiator's and an acceptor's context, one operation a line: it
/// reads "operation hex..." and answers a line of hex, "valid", "True" or "error <kind>".
/// Operations on a context start with its role, "i." or "a.".
constexpr const char* kPeerScript = R"(
import gssapi, sys
flags = gssapi.RequirementFlag
ctx = {}
def h(b): return (b or b'').hex() or '-'
def u(s): return b'' if s == '-' else bytes.fromhex(s)
for line in sys.stdin:
    op, *args = line.split()
    try:
        if op == 'initiate':
            name = gssapi.Name('HTTP/localhost@EXAMPLE.COM', gssapi.NameType.kerberos_principal)
            ctx['i'] = gssapi.SecurityContext(name=name, usage='initiate',
                flags=flags.mutual_authentication | flags.integrity | flags.confidentiality)
            out = h(ctx['i'].step())
        elif op == 'accept':
            ctx['a'] = gssapi.SecurityContext(creds=gssapi.Credentials(usage='accept'), usage='accept')
            out = h(ctx['a'].step(u(args[0])))
        else:
            role, op = op.split('.')
            c = ctx[role]
            if op == 'step': out = h(c.step(u(args[0])))
            elif op == 'complete': out = str(c.complete)
            elif op == 'wrap': out = h(c.wrap(u(args[0]), True).message)
            elif op == 'unwrap': out = h(c.unwrap(u(args[0])).message)
            elif op == 'mic': out = h(c.get_signature(u(args[0])))
            elif op == 'verify':
                c.verify_signature(u(args[0]), u(args[1]))
                out = 'valid'
    except Exception as e:
        out = 'error ' + str(e).replace(chr(10), ' ')
    print(out, flush=True)
)";

// Owns one child process, which can hold an initiator's and an acceptor's context at once.
// Operations depend on earlier ones: "initiate" or "accept" must have created a context before an
// "i." or "a." operation can use it.
class GssPeer {
 public:
  /// The initiator starts from a fresh copy of alice's cache, which holds her ticket-granting
  /// ticket alone; its service ticket is stored there.
  GssPeer(const Realm& realm, const std::string& krb5_conf)
      : cache_(NextCache(realm)),
        peer_({"/usr/bin/python3", "-c", kPeerScript},
              {"KRB5_CONFIG=" + krb5_conf, "KRB5CCNAME=FILE:" + cache_,
               "KRB5_KTNAME=" + realm.dir().Path("http.keytab"), "KRB5RCACHETYPE=none"}) {}

  /// Arguments are bytes, sent as hex; an answer of hex comes back as bytes.
  std::string Call(const std::string& operation, const std::string& a = "",
                   const std::string& b = "") {
    std::string line = operation;
    // Both arguments are always sent, with "-" for an empty one, since an empty word would vanish
    // when the script splits the line. Operations that need fewer ignore the rest.
    for (const std::string* arg : {&a, &b}) line += " " + (arg->empty() ? "-" : ToHex(*arg));
    const std::string answer = peer_.Ask(line);
    // A missing answer is given the same "error" prefix as a failure inside the script, so callers
    // can test for both in one way.
    if (answer.empty()) return "error no answer";
    if (answer == "-") return "";
    // These words cannot be mistaken for hex: each contains a letter outside a to f.
    if (answer.starts_with("error") || answer == "valid" || answer == "True" || answer == "False") {
      return answer;
    }
    return FromHex(answer);
  }

  const std::string& cache() const { return cache_; }

 private:
  // The counter gives each pair its own file. With a shared cache, the service ticket stored for
  // one etype could be found and used again when the next etype is tried.
  static std::string NextCache(const Realm& realm) {
    static int pairs = 0;
    const std::string cache = realm.dir().Path("pair" + std::to_string(++pairs) + ".cc");
    test::WriteFile(cache, realm.dir().Read("alice.cc"));
    return cache;
  }

  // Must stay declared before peer_: members are initialised in this order, and the environment
  // passed to peer_ contains this path.
  std::string cache_;
  test::PipePeer peer_;
};

/// A setting's answer, or "error <code> <text>".
std::string Setting(KerberosClient& client, const std::string& name,
                    std::initializer_list<std::string> lines) {
  std::string value;
  // Each argument gets its own CRLF, the last one included, so {"18", "ab"} is sent as name=18,
  // CRLF, ab, CRLF.
  for (const std::string& line : lines) value += line + "\r\n";
  const Status status = client.DoConfig(name + "=" + value);
  if (!status.ok()) {
    return "error " + std::to_string(status.code()) + " " +
           std::string(client.last_error_text().view());
  }
  return std::string(client.config_answer().view());
}

/// The bytes of a setting's answer in hex.
std::string Bytes(const std::string& answer) {
  // A failed setting is reported here with its text, and the empty string returned lets the caller
  // continue to its own comparison.
  if (!answer.starts_with("error")) return FromHex(answer);
  ADD_FAILURE() << answer;
  return "";
}

std::string Hex(std::string_view bytes) { return ToHex(bytes); }

class GssPeers : public test::RealmSuite {
 protected:
  // The base class has to run first because it provides realm_. The kinit then runs once for the
  // suite, reading the password from standard input, and leaves alice.cc as the template that
  // GssPeer copies.
  static void SetUpTestSuite() {
    RealmSuite::SetUpTestSuite();
    if (!realm_) return;
    realm_->dir().Run(realm_->env() + "kinit -c FILE:" + realm_->dir().Path("alice.cc") +
                          " alice@EXAMPLE.COM >/dev/null",
                      std::string(kPassword) + "\n");
  }
  void SetUp() override {
    if (!realm_) PEER_MISSING(why_);
  }

  /// A krb5.conf under which MIT's side asks for service tickets of one etype first; the ticket-
  /// granting ticket that kinit got is of the last.
  static std::string ConfFor(const char* etype) {
    const std::string name = std::string("krb5-") + etype + ".conf";
    std::string conf = realm_->dir().Read("krb5.conf");
    // "[libdefaults]\n" is 14 characters long, so the new setting lands directly below the
    // section's heading. The realm's krb5.conf must contain that line.
    conf.insert(conf.find("[libdefaults]\n") + 14,
                std::string("  default_tgs_enctypes = ") + etype + " aes256-cts-hmac-sha1-96\n");
    realm_->dir().Write(name, conf);
    return realm_->dir().Path(name);
  }
};

// Both tests repeat their whole exchange for each of these, which covers 128-bit and 256-bit keys
// with SHA-1 and with SHA-2 checksums.
constexpr const char* kEtypes[] = {"aes128-cts-hmac-sha1-96", "aes256-cts-hmac-sha1-96",
                                   "aes128-cts-hmac-sha256-128", "aes256-cts-hmac-sha384-192"};

TEST_F(GssPeers, AcceptsTheContextOfAnMitInitiatorAndTradesTokensWithIt) {
  const std::string message = "Sign here, and here: " + std::string(40, '.');
  for (const char* etype : kEtypes) {
    SCOPED_TRACE(etype);
    GssPeer peer(*realm_, ConfFor(etype));
    const std::string ap_req = peer.Call("initiate");
    // 0x60 is the ASN.1 tag that opens an initial GSS token. An error text from the peer begins
    // with "e" and fails here with its message shown.
    ASSERT_TRUE(ap_req.starts_with("\x60")) << ap_req;

    KerberosClient acceptor;
    ASSERT_TRUE(acceptor.SetKeytabFile(realm_->dir().Path("http.keytab")).ok());
    // Parsing the AP-REQ makes this client the acceptor, and the setting's answer is the AP-REP in
    // hex.
    const std::string ap_rep = Setting(acceptor, "TestGSSParseAPReq", {Hex(ap_req)});
    ASSERT_FALSE(ap_rep.starts_with("error")) << ap_rep;
    EXPECT_FALSE(acceptor.is_initiator());
    // MIT's initiator takes our AP-REP and with it our subkey.
    EXPECT_EQ(peer.Call("i.step", FromHex(ap_rep)), "") << ap_rep;
    EXPECT_EQ(peer.Call("i.complete"), "True");

    // The settings take etype and key as explicit lines, whereas the direct calls to Wrap and
    // GetMic further down use the context held in acceptor.
    const std::string etype_line = std::to_string(acceptor.current_etype());
    const std::string key_line = Hex(acceptor.acceptor_subkey());
    EXPECT_EQ(Bytes(Setting(acceptor, "TestGSSUNWrap",
                            {etype_line, key_line, Hex(peer.Call("i.wrap", message))})),
              message);
    EXPECT_EQ(Setting(acceptor, "TestGSSVerifyMic",
                      {etype_line, key_line, Hex(message), Hex(peer.Call("i.mic", message))}),
              "");
    ByteString token;
    ASSERT_TRUE(acceptor.Wrap(message, token).ok());
    EXPECT_EQ(peer.Call("i.unwrap", std::string(token.view())), message);
    ASSERT_TRUE(acceptor.GetMic(message, token).ok());
    EXPECT_EQ(peer.Call("i.verify", message, std::string(token.view())), "valid");

    // In blocks: our token in three pieces, and the peer's fed to us a byte at a time.
    std::string sealed;
    // The message has 61 bytes, so the pieces are 5, 20 and 36 bytes long. None is a multiple of
    // the 16-byte AES block, which forces the client to carry bytes from one call to the next.
    const size_t cuts[] = {0, 5, 25, message.size()};
    for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
      // The last line tells whether the message ends with this piece: with four cuts, i + 2 equals
      // 4 at i = 2, the third piece. The answers joined in order form one token.
      sealed += Bytes(
          Setting(acceptor, "TestGSSWrapBlock",
                  {etype_line, key_line, "0", Hex(message.substr(cuts[i], cuts[i + 1] - cuts[i])),
                   i + 2 == std::size(cuts) ? "True" : "False"}));
    }
    EXPECT_EQ(peer.Call("i.unwrap", sealed), message);
    const std::string theirs = peer.Call("i.wrap", message);
    std::string opened;
    // Single bytes put a break at every possible place in the token, including inside its header
    // and checksum. Calls may return nothing until enough has arrived, so what counts is the
    // joined result.
    for (size_t i = 0; i < theirs.size(); ++i) {
      opened += Bytes(Setting(acceptor, "TestGSSUNWrapBlock",
                              {etype_line, key_line, Hex(theirs.substr(i, 1)),
                               i + 1 == theirs.size() ? "True" : "False"}));
    }
    EXPECT_EQ(opened, message);
  }
}

TEST_F(GssPeers, ReadsTheApRepOfAnMitAcceptorAndTradesTokensUnderItsSubkey) {
  // Our own AP-REQ carries no GSS checksum, so MIT's acceptor answers it without an AP-REP. The
  // AP-REP comes from an MIT pair instead, and the ticket's session key from the initiator's
  // credential cache.
  const std::string message(100, 'm');
  for (const char* etype : kEtypes) {
    SCOPED_TRACE(etype);
    GssPeer peer(*realm_, ConfFor(etype));
    // The inner call runs first and its token is the acceptor's input, so one child process plays
    // both sides.
    const std::string ap_rep = peer.Call("accept", peer.Call("initiate"));
    ASSERT_TRUE(ap_rep.starts_with("\x60")) << ap_rep;
    EXPECT_EQ(peer.Call("i.step", ap_rep), "");

    std::vector<CredentialCacheEntry> entries;
    KerberosClient client;
    ASSERT_TRUE(CredentialCache::ParseFile(peer.cache(), entries, client).ok());
    // The cache was copied with the ticket-granting ticket in it and the initiator added the
    // service ticket, so the entry is found by its server name and not by position.
    const auto ticket = std::find_if(entries.begin(), entries.end(), [](const auto& entry) {
      return entry.server_principal == "HTTP/localhost@EXAMPLE.COM";
    });
    ASSERT_NE(ticket, entries.end());
    const std::string etype_line = std::to_string(ticket->key_type);
    // The AP-REP is encrypted under the ticket's session key, so that key goes in here; the
    // acceptor's subkey comes out.
    const std::string answer =
        Setting(client, "TestGSSParseAPRep", {etype_line, Hex(ticket->key), Hex(ap_rep)});
    ASSERT_FALSE(answer.starts_with("error")) << answer << client.last_error_text().view();
    // The answer has three lines, etype, subkey in hex and sequence number, with no line break
    // after the last.
    EXPECT_EQ(answer, std::to_string(client.acceptor_subkey_etype()) + "\r\n" +
                          Hex(client.acceptor_subkey()) + "\r\n" +
                          std::to_string(client.acceptor_sequence_number()));
    // Equal key lengths matter below, where the ticket's etype is sent together with the
    // acceptor's subkey.
    EXPECT_EQ(client.acceptor_subkey().size(), ticket->key.size());

    // As the initiator, under the acceptor's subkey.
    const std::string key_line = Hex(client.acceptor_subkey());
    const std::string mic =
        Bytes(Setting(client, "TestGSSGetMic", {etype_line, key_line, "7", Hex(message)}));
    EXPECT_EQ(peer.Call("a.verify", message, mic), "valid");
    const std::string sealed =
        Bytes(Setting(client, "TestGSSWrap", {etype_line, key_line, "8", Hex(message)}));
    EXPECT_EQ(peer.Call("a.unwrap", sealed), message);
    EXPECT_EQ(Bytes(Setting(client, "TestGSSUNWrap",
                            {etype_line, key_line, Hex(peer.Call("a.wrap", message))})),
              message);
    // Kept in a variable because the same MIC is checked twice, against the message it was made
    // for and against a changed one.
    const std::string their_mic = peer.Call("a.mic", message);
    EXPECT_EQ(
        Setting(client, "TestGSSVerifyMic", {etype_line, key_line, Hex(message), Hex(their_mic)}),
        "");
    // One added character must break the checksum. This shows that the empty answer above means a
    // match and not a check that accepts whatever it is given.
    EXPECT_EQ(Setting(client, "TestGSSVerifyMic",
                      {etype_line, key_line, Hex(message + "!"), Hex(their_mic)}),
              "error 953 Invalid checksum in the MIC Token");
  }
}

}  // namespace
}  // namespace vellumark
