/*
 * Keeps a SoftHSM token in the folder of a Pki and fills it through command-line tools, while
 * SOFTHSM2_CONF leads those child processes and this one to the same token until the destructor.
 */
#include "support/soft_token.h"

#include <dlfcn.h>

#include <cstdlib>

namespace vellumark::test {

SoftToken::SoftToken(const Pki& pki) : pki_(pki) {
  const std::string settings = "directories.tokendir = " + pki.Path("tokens") + "\n";
  setenv("SOFTHSM2_CONF", pki.Write("softhsm2.conf", settings).c_str(), /*overwrite=*/1);
  pki.Run("mkdir tokens && softhsm2-util --init-token --free --so-pin 654321 --label " +
          Quote(kLabel) + " --pin " + kPin);
}

SoftToken::~SoftToken() {
  // RTLD_NOLOAD gives a handle only if the module is already in the process, so C_Finalize is
  // skipped when nothing loaded it.
  if (void* module = dlopen(kModule, RTLD_NOW | RTLD_NOLOAD)) {
    reinterpret_cast<unsigned long (*)(void*)>(dlsym(module, "C_Finalize"))(nullptr);
    dlclose(module);
  }
  unsetenv("SOFTHSM2_CONF");
}

void SoftToken::Import(const std::string& name) const {
  // The id is written in hexadecimal, so "de" becomes 6465.
  const std::string names = " --label " + name + " --id " + ToHex(name);
  pki_.Run("softhsm2-util --import " + name + ".key --token " + Quote(kLabel) + " --pin " + kPin +
           names);
  Tool("--type cert --write-object " + pki_.Write(name + ".der", pki_.Der(name)) + names);
}

std::string SoftToken::Tool(const std::string& options) const {
  return pki_.Run("pkcs11-tool --module " + Quote(kModule) + " --token-label " + Quote(kLabel) +
                  " --login --pin " + kPin + " " + options);
}

}  // namespace vellumark::test
