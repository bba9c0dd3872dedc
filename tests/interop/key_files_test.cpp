// Key files as a host loads them, beside the tools that write them: ssh-keygen, puttygen and
// openssl.

#include <regex>

#include "interop/host.h"

namespace vellumark::test {
namespace {

struct Loaded {
  int code = 0;
  std::string error;
  bool has_private_key = false;
};

/// The key file as the certificate of a CertMgr.
Loaded LoadKey(int store_type, const std::string& content, const std::string& password) {
  Component manager(kCertMgr);
  manager.Set(VM_CERTMGR_CERT + VM_CERT_STORE_TYPE, store_type);
  manager.Set(VM_CERTMGR_CERT + VM_CERT_STORE, content);
  manager.Set(VM_CERTMGR_CERT + VM_CERT_STORE_PASSWORD, password);
  Loaded loaded;
  loaded.code = manager.api.set(manager.handle, VM_CERTMGR_CERT + VM_CERT_SUBJECT, 0, "*", 1);
  loaded.error = manager.error();
  if (loaded.code == 0) {
    loaded.has_private_key = manager.Int(VM_CERTMGR_CERT + VM_CERT_PRIVATE_KEY_AVAILABLE) != 0;
  }
  return loaded;
}

void ExpectLoads(int store_type, const std::string& content, const std::string& password) {
  const Loaded loaded = LoadKey(store_type, content, password);
  EXPECT_EQ(loaded.code, 0) << loaded.error;
  EXPECT_TRUE(loaded.has_private_key);
}

/// The OpenSSH key with its bcrypt rounds replaced.
std::string WithRounds(const Pki& pki, const std::string& file, uint32_t rounds) {
  std::string body = pki.Run("sed '1d;$d' " + file + " | base64 -d");
  // "bcrypt", then the options: a string of the salt and the rounds.
  const size_t options = body.find("bcrypt") + 6 + 4;
  const size_t salt_length = static_cast<uint8_t>(body[options + 3]);
  const size_t at = options + 4 + salt_length;
  for (int i = 0; i < 4; ++i) body[at + i] = static_cast<char>(rounds >> (24 - 8 * i));
  return "-----BEGIN OPENSSH PRIVATE KEY-----\n" + pki.Run("base64 -w 70", body) +
         "-----END OPENSSH PRIVATE KEY-----\n";
}

// ssh-keygen's own keys load, its default and one that asks for the most rounds read; a file that
// asks for more is refused in words, before any of the work.
TEST(KeyFiles, BoundTheRoundsOfAnOpenSshKey) {
  Pki pki;
  pki.Run("ssh-keygen -q -t ed25519 -N pass -f default && ssh-keygen -q -t ed25519 -N pass -a " +
          std::to_string(512) + " -f most");
  for (const char* file : {"default", "most"}) {
    SCOPED_TRACE(file);
    ExpectLoads(cstPEMKeyBlob, pki.Read(file), "pass");
  }
  for (const uint32_t rounds : {513u, 20'000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(rounds);
    const Loaded loaded = LoadKey(cstPEMKeyBlob, WithRounds(pki, "default", rounds), "pass");
    EXPECT_EQ(loaded.code, 271);
    EXPECT_EQ(loaded.error,
              "The OpenSSH key file asks for more than 512 bcrypt rounds, which is more work than "
              "a key file is given.");
  }
}

// puttygen's own keys load, its default and those that ask for the most memory and passes read;
// files that ask for more are refused in words, before any of the work.
TEST(KeyFiles, BoundTheArgon2WorkOfAPuttyKey) {
  Pki pki;
  const auto make = [&](const std::string& name, const std::string& parameters) {
    pki.Write("pass", "pass\n");
    pki.Run("puttygen -q -t ed25519 -o " + name + " --new-passphrase pass" + parameters);
    return pki.Read(name);
  };
  const std::string legitimate[] = {
      make("default", ""),
      make("memory", " --ppk-param memory=131072,passes=32"),
      make("passes", " --ppk-param memory=8192,passes=512,parallel=16"),
  };
  for (const std::string& key : legitimate) ExpectLoads(cstPPKBlob, key, "pass");

  const struct {
    const char* memory;
    const char* passes;
    const char* parallelism;
  } hostile[] = {
      {"65536", "10000", "1"}, {"2097152", "1", "1"}, {"8192", "513", "1"}, {"8192", "1", "17"}};
  for (const auto& [memory, passes, parallelism] : hostile) {
    SCOPED_TRACE(memory + std::string(" ") + passes);
    std::string key = std::regex_replace(legitimate[0], std::regex("Memory: \\d+"),
                                         std::string("Memory: ") + memory);
    key = std::regex_replace(key, std::regex("Passes: \\d+"), std::string("Passes: ") + passes);
    key = std::regex_replace(key, std::regex("Parallelism: \\d+"),
                             std::string("Parallelism: ") + parallelism);
    const Loaded loaded = LoadKey(cstPPKBlob, key, "pass");
    EXPECT_EQ(loaded.code, 271);
    EXPECT_EQ(loaded.error, std::string("The PuTTY key file asks for Argon2 with ") + memory +
                                " KiB, " + passes + " passes and " + parallelism +
                                " lanes, which is more work than a key file is given: at most "
                                "131072 KiB, 16 lanes, and memory times passes up to 4194304.");
  }
}

// Saving writes a certificate without its private key: a format that holds nothing but the key is
// refused in words, as is an export of one with the switch for the key off.
TEST(KeyFiles, AreNotWrittenWhereNoPrivateKeyWasAskedFor) {
  Pki pki;
  pki.Issue("alice", {.key = KeyKind::kP256});
  Component manager(kCertMgr);
  manager.LoadCertificate(VM_CERTMGR_CERT, cstPEMKeyBlob,
                          pki.Read("alice.key") + pki.Read("alice.pem"));
  for (const std::string format : {"PPK", "SSH2PrivateKey", "ssh2privatekey72"}) {
    SCOPED_TRACE(format);
    manager.Config("CertificateOutputFormat=" + format);
    EXPECT_EQ(manager.Do(VM_CERTMGR_DO_SAVE_CERTIFICATE, {pki.Path("saved")}), 202);
    EXPECT_EQ(manager.error(), "CertificateOutputFormat \"" + format +
                                   "\" holds the private key, which was not asked for: set "
                                   "ExportPrivateKey and call exportCertificate to write it.");
    EXPECT_EQ(pki.Try("test -e saved").exit_code, 1);

    manager.Set(VM_CERTMGR_EXPORT_FORMAT, format);
    manager.Set(VM_CERTMGR_EXPORT_PRIVATE_KEY, 0);
    EXPECT_EQ(manager.Do(VM_CERTMGR_DO_EXPORT_CERTIFICATE, {pki.Path("saved"), ""}), 202);
    EXPECT_EQ(pki.Try("test -e saved").exit_code, 1);
    manager.Set(VM_CERTMGR_EXPORT_PRIVATE_KEY, 1);
    ASSERT_DONE(manager, VM_CERTMGR_DO_EXPORT_CERTIFICATE, {pki.Path("saved"), "pw"});
    // "Private-Lines" of a PuTTY file, "PRIVATE KEY" of an SSH2 one.
    EXPECT_TRUE(std::regex_search(pki.Read("saved"), std::regex("Private-Lines|PRIVATE KEY")));
    pki.Run("rm saved");
  }
  manager.Config("CertificateOutputFormat=PEM");
  ASSERT_DONE(manager, VM_CERTMGR_DO_SAVE_CERTIFICATE, {pki.Path("saved")});
  EXPECT_EQ(pki.Run("openssl x509 -in saved"), pki.Read("alice.pem"));
  EXPECT_EQ(pki.Read("saved").find("PRIVATE"), std::string::npos);
}

}  // namespace
}  // namespace vellumark::test
