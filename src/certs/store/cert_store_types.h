#pragma once

namespace vellumark {

/// The kinds of store. The names and numbers are those of the C interface, and a host may hand in
/// any other number.
enum CertStoreTypes : int {
  cstUser = 0,
  cstMachine = 1,
  cstPFXFile = 2,
  cstPFXBlob = 3,
  cstJKSFile = 4,
  cstJKSBlob = 5,
  cstPEMKeyFile = 6,
  cstPEMKeyBlob = 7,
  cstPublicKeyFile = 8,
  cstPublicKeyBlob = 9,
  cstSSHPublicKeyBlob = 10,
  cstP7BFile = 11,
  cstP7BBlob = 12,
  cstSSHPublicKeyFile = 13,
  cstPPKFile = 14,
  cstPPKBlob = 15,
  cstXMLFile = 16,
  cstXMLBlob = 17,
  cstJWKFile = 18,
  cstJWKBlob = 19,
  cstSecurityKey = 20,
  cstBCFKSFile = 21,
  cstBCFKSBlob = 22,
  cstPKCS11 = 23,
  cstAuto = 99,
};

/// Whether the store text of this type may name a file.
bool IsFileStoreType(CertStoreTypes type);

/// Whether a store that turned out to be of kind `detected` is what a host asked for.
bool AcceptsStoreKind(CertStoreTypes requested, CertStoreTypes detected);

}  // namespace vellumark
