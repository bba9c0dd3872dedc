// Hostile TLS 1.2 servers of the test's own (hostile_tls12_server.py) that make the client work
// with what they send: a signed Diffie-Hellman group of a large prime that no one knows, and a
// Certificate message sent one byte a record. Each must end quickly, on little CPU and memory; the
// figures go to the test's output.

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>

#include "support/certificates.h"
#include "support/expect.h"
#include "support/peak_memory.h"
#include "support/peer_process.h"
#include "support/tls_socket_owner.h"
#include "support/tools.h"
#include "tls/handshake/client_handshake.h"
#include "tls/tls_engine.h"

namespace vellumark {
namespace {

// Primes of `openssl prime -generate`, which `openssl prime` judges prime; neither is a known
// group, and (p - 1) / 2 of neither is prime. Then a safe prime of `openssl dhparam 4096`, the
// dearest group that is still tested.
const char kPrime8192[] =
    "DC42F21999DD34E5B23AA523989547B1B04D115A1D8BC03F4AB5CF9DD8D4DBBFB6AF415D406119EC95B6693A"
    "83601C2CF279E80F22EE9E1A6012BA819DC4B79850C84D18B3407E93E2AF0E9014186C0C21A562B3949FE79D"
    "CF646D5375EBC67B3ADFAEF83BE935BB891A58AB0542B4B74AA0D584D5DA0E3B83975E2B0126F402D37BC29C"
    "FAF04A6B083AC0C2955BBE596D1A58650BE5C4E25D7919D69C07D4E694DFAA29A2E7EA2FD799D7522B5A383A"
    "CBCDBB6381EBE188948E04A3B546C984C1CAD6D6CF9B7CD257881D47E1706DB7A8FE092C16C1A56ABDE77A11"
    "2A635422AD91C58C0E7C8935048794F2D305F580EF34106BFDF9B3603B1E908FD2B3299CB79249741A5C8828"
    "AFADB6279BEC508EAA3BD06F5F6489D595DE9AD2132FE38CB0BFDCB62CF289A61C48A2478A655E97DACC586E"
    "4192BFEA68A597543F2C55C28AB9BDAE378422EB9FD3E62061976DBDA10986DD6977345F54955325756D5FC6"
    "819F286D8865E3A3F233EE3770D809F931A67B25C448A4FE0FD57DD4D6B2D7887F8BAD724A1CD075FE974CF3"
    "FCD83172CCA344D528EC8BAD99C42C7335A7FBDAAB15AC42CA16F4A0F1487E8618C6604116345ADDF55C512E"
    "8EFB6672DD13BD162A49395720E28D8E044E3CFAA903374FDB41FD9BF73A57D06C31E59444918F8CE34C7512"
    "572DA9FC7564E744584B93E8CE6F159F5D67A4437876A2CE1353CA41DEF65FD9BF0413B6F1F6018DE8C4FB7A"
    "D208E27D983D434E1C7B3F8F0FDA19DA61BD5D4F4B129A150A5865BA0F7EB2411A2807DDBEC9622056E3ED4C"
    "102902691800701FCE5AC1840144C30A1D5EBEA4BC5041352D03A9D37EE670B98C1AD5F3D08BEFEF2D14DAAA"
    "F37FAD25B7E640CB40AFC498CC71CDB211BB77423FE76251A8DE10AB994E473C14CD24FF8FAE6D6AC738AD11"
    "3FAC67D67B765141F67E86EDA004528ED879CB25DF49E331A6FC72CC2FCEFE99F7632496AC3FF1E6FFA14B6B"
    "E66EC269C0700D46B601029DB8D9E533D756F222B9249293356474C8643EB31313C7BC8DA848F0A48F4C6F88"
    "6AF493BBBB0885D4F9D6EA160163658361E689079D6BB6FEEF2D98362C8C53C0D477B7A41757334465492296"
    "70A03E3944F958F40B1FF475D5765F9398F2AE7617856DB470A096C65F4A7C72156DFBAC88F3CF3EB384A8E5"
    "AE0A62EF859DA3EB8E93716F5CCEC354195FCA893AFE7582144D3C9186BD56509D32EA1FB3D4E556C962B187"
    "92784366791D616CED264C08A604DA30BA1828E6AB92B918C2D7742E9D66E2448A6DFAD15DB779F2AA512206"
    "83C3402D5A881F008DC3B1D2E4CFDED2D0912A4B7467EEF722F9EFFB8138EA3D39A9AA125A6A80BEC5FFB26B"
    "09659FC2260D6D92DD99A5FC530A9BE8271CABC292DBE7A6842336823D0E07A926984E3A4EFD7A04F6C8BBB6"
    "EA06D14875C6D2FB5D6191BB";
const char kPrime4096[] =
    "DF5D684A3D84C5FABA056A510B5395F4A4907AC6AEE64200BEFC07C56E927199D5297C7D0609BA18D58BD165"
    "2B45BF91E2B967CF26667DB5B567F7CF9104BEC9148BB434F35A3B844C3BE35DF00AE243A81575E8EDE7473C"
    "D5DDB385A9E363350594DBE7F876979ED906FBC1859938B5AD8A3B7654B69F9651CEA7FF910F73E573511706"
    "FF28771E72AC81FB69D3B175DDFBC3E393E8EACA9A1114D763D8E8A831FB6F9C00AA3C5A2312654132CE549A"
    "65C7666A716CB28E3491F2BB6A7619F3EBB20F8BB02501D15439BF6C4B3C371B5F916D35DDDC547A09F1EDF1"
    "3C610EDE74B81F3188C97FAA044417D6A859015BA492349FD3E7CBA277E92F6B09A674AA20F95A83F36EA0CC"
    "6105513C3A4FAAB3EE96B8F654836D5663578CAC215B2FB7BC9853D12381519B9A9A095A294F0CDA6341229A"
    "A7129A1B2AC19E0E761C05C2DAA98B821FA294BAAED40A28EEFC63454DAC94BD853629668841E23577B70DFE"
    "6E47B9C701717F504282E7913852154FCFAE94C190AF753B002D8B232F6E4CCB51165E91527196D2CABFA11B"
    "2B21B01A176AA8FA5959BA75BFCAF18A91E904565BB5EC36969EAA8AC97361E51EE99A7ACC6E4DDD5A412FF3"
    "F74D74B099C87F3CBE895E2755AF698ABB82BC340A277BA7BE820F2F33A61727E0732B49A55ACCB0D50E2A4F"
    "95889B63086FD1D15C2C441C597AA32EF469F1EF53651BF981089029";

const char kSafePrime4096[] =
    "D8130B32F116ECF5C6ECC0B7A9183DA6129F5751B5E2D161B02FAC58A23B23539D9ACA9353E649F1403F838C"
    "22CA8AF53080F0D3F94DF4D4A1946A3826E9B0E2AD8212C4446ED8E6D3F8E526B4607CF2428407CE4BC3727D"
    "4DA7DE7B898D9C9D99DFAB9029697498E5F81B0A94A8A13E884071B210D022BE031767B7379B98EA31AAEFBD"
    "F95BEAC297984092156CCA6F97DBF11E65E920DE07E4BD72B9584227ED4B18A4F8FEBF3A423114C717FC21F1"
    "70341CA7C3C3FBB5DDC5BBCC10BC77112ED817A06435AEBECC7CFB3FD6E62EE189DA4C199C5796F7DC5994C8"
    "DE6BBCEB02693AFB1D44FCC5A2B69EA57A2E09C7D963033CF35C74067C286254262E80028A6947F8A9ACAD4A"
    "7254128199AF675AE6895CFF179A258878276C40760B1C2F47E1D2C8DB0B4B142DA92F2241BE471E6746D2A0"
    "362AF229D62BCA591A7F7F8D073317D83D5ECB33CDCF9594B54BE120E08A0A72063A711A0CB522F55BCF6E89"
    "8550EA996BAB258CDED64A70E7DC0A1281A95F9593DE0F5DEAA4BCED42C2CB53CDC4FCED40273A0DB5981024"
    "8DB2E1D798E37011EDB7EDED15F4A77E0505767FF2BDBC74B11AD9A73B5A5B009AA1C3A276A31E616FC4752F"
    "94C8C9F60B4983CF2DC4A13F50B40CA68C5212FB2C9C5B500E79F190619557ABD46C5CF3D602D7F59BED334F"
    "FEC7F83397AABA84AE8C2E518FE42DABA7B2F68C60BA92A71923BC5F";

// The sanitizers slow big-integer arithmetic several times over; the bounds are a plain build's.
constexpr double kSlowdown = test::kSanitizerSlowdown;

struct Cost {
  Status status;
  std::string failure, errors, statuses;
  double seconds = 0;
  double cpu = 0;
  int64_t growth = 0;
  bool growth_measured = false;
};

class HostileTls12Server : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki_ = std::make_unique<test::Pki>();
    pki_->Issue("server", {.key = test::KeyKind::kRsa, .subject = "/CN=localhost"});
  }
  static void TearDownTestSuite() { pki_.reset(); }

  /// One handshake of a client that offers `suite` with the server in `mode`, and what it cost.
  static Cost Handshake(const std::string& mode, const char* suite, const std::string& prime = "") {
    Cost cost;
    test::PeerProcess peer;
    std::string why;
    std::vector<std::string> argv = {
        "python3",
        "-u",
        std::string(VELLUMARK_SOURCE_DIR) + "/tests/tls/handshake/hostile_tls12_server.py",
        "server.pem",
        "server.key",
        mode};
    if (!prime.empty()) argv.push_back(prime);
    if (!peer.StartPrintingPort(argv, pki_->path(), why)) {
      ADD_FAILURE() << why;
      return cost;
    }
    const int fd = test::ConnectLoopback(peer.port());
    if (fd < 0) {
      ADD_FAILURE() << "the server did not listen";
      return cost;
    }
    test::SocketTlsOwner owner(fd);
    TlsEngine engine;
    engine.LoadSettings(&owner, TlsRole::kClient);
    engine.SetHostName("localhost");
    engine.own_settings().enabled_protocols = 0x0C00;
    engine.SetCipherList(suite);
    engine.settings().accepted_server_certificate = ByteString(pki_->Der("server"));
    engine.SetHandshake(std::make_unique<ClientHandshake>(engine));

    const test::PeakGrowth growth;
    const double cpu = test::CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    cost.status = test::FetchOverTls(engine, owner, fd, "");
    cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cost.cpu = test::CpuSeconds() - cpu;
    cost.growth_measured = growth.measurable();
    cost.growth = growth.bytes();
    cost.failure = owner.failure;
    cost.errors = owner.errors;
    cost.statuses = owner.statuses;
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    std::cout << mode << ": " << cost.seconds << " s, " << cost.cpu << " s of CPU, "
              << cost.growth / 1048576.0 << " MB of growth; error " << cost.status.code() << '\n'
              << cost.errors;
    return cost;
  }

  /// Within `bound_seconds` of waiting (none when 0) and two seconds of processor time.
  static void ExpectCheap(const Cost& cost, double bound_seconds) {
    if (bound_seconds > 0) {
      EXPECT_LT(cost.seconds, bound_seconds * kSlowdown);
    }
    EXPECT_LT(cost.cpu, 2.0 * kSlowdown);
    if (cost.growth_measured) {
      EXPECT_LT(cost.growth, 64 << 20);
    }
  }

  static inline std::unique_ptr<test::Pki> pki_;
};

TEST_F(HostileTls12Server, ChecksTheSignatureOverAGroupBeforeTheGroupAndBoundsItsCost) {
  const char* kDhe = "TLS_DHE_RSA_WITH_AES_128_GCM_SHA256";
  const struct {
    const char* name;
    const char* mode;
    const char* prime;
    const char* failure;  // empty for a group that is taken
  } kCases[] = {
      {"a forged signature over an 8,192-bit group", "dhe-forged", kPrime8192,
       "Failed to verify key exchange signature"},
      {"a signed 8,192-bit group", "dhe", kPrime8192,
       "Received an ephemeral Diffie-Hellman group of more than 4096 bits that is not a known "
       "group in Server Key Exchange handshake message."},
      {"a signed 4,096-bit group", "dhe", kPrime4096,
       "Received an ephemeral Diffie-Hellman group whose prime is not a safe prime in Server Key "
       "Exchange handshake message."},
      {"a signed 4,096-bit safe prime", "dhe", kSafePrime4096, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Cost cost = Handshake(c.mode, kDhe, c.prime);
    EXPECT_EQ(cost.failure, c.failure);
    if (*c.failure == '\0') {
      // The client went on to its key exchange, which the server does not finish.
      EXPECT_NE(cost.statuses.find("ServerHelloDone message received"), std::string::npos)
          << cost.statuses;
    } else {
      EXPECT_FALSE(cost.status.ok());
    }
    // A refusal ends the connection at once; the group that is taken also waits for the scripted
    // server, and both sides' arithmetic on a loaded machine may take many seconds of waiting:
    // there the processor time is the bound.
    ExpectCheap(cost, *c.failure == '\0' ? 0.0 : 2.0);
  }
}

TEST_F(HostileTls12Server, ReadsACertificateSentAByteARecordInLinearTime) {
  const Cost cost = Handshake("certificate", "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256");
  // The whole message came, and its second entry, which is no certificate, was refused.
  EXPECT_FALSE(cost.status.ok());
  EXPECT_NE(cost.statuses.find("Certificate message received"), std::string::npos) << cost.statuses;
  // The waiting is mostly the scripted server's, which makes and sends 262,144 records and which a
  // loaded machine slows many times over: linear time is the processor time of ours.
  ExpectCheap(cost, 0.0);
}

}  // namespace
}  // namespace vellumark
