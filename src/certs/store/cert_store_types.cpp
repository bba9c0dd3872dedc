#include "certs/store/cert_store_types.h"

namespace vellumark {
namespace {

/// One representative of the types that stand for each other.
CertStoreTypes FamilyOf(CertStoreTypes type) {
  switch (type) {
    case cstPublicKeyFile:
    case cstSSHPublicKeyFile:
      return cstPEMKeyFile;
    case cstPublicKeyBlob:
    case cstSSHPublicKeyBlob:
      return cstPEMKeyBlob;
    case cstPKCS11:
      return cstSecurityKey;
    default:
      return type;
  }
}

}  // namespace

bool IsFileStoreType(CertStoreTypes type) {
  switch (FamilyOf(type)) {
    case cstPFXFile:
    case cstJKSFile:
    case cstPEMKeyFile:
    case cstP7BFile:
    case cstPPKFile:
    case cstXMLFile:
    case cstJWKFile:
    case cstBCFKSFile:
    case cstAuto:
      return true;
    default:
      return false;
  }
}

bool AcceptsStoreKind(CertStoreTypes requested, CertStoreTypes detected) {
  return requested == cstUser || requested == cstMachine || requested == cstAuto ||
         FamilyOf(requested) == FamilyOf(detected);
}

}  // namespace vellumark
