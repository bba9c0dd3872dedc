import Vellumark

/// Signs a document with the key of a PKCS#12 file, then verifies what it wrote.
func signAndVerify(document: String, key: String, password: String, output: String) throws
  -> SignatureValidationResults
{
  let signer = PDFSign()
  signer.inputFile = document
  signer.outputFile = output
  signer.overwrite = true  // so that it can run again
  signer.signingCert = Certificate(
    storeType: .cstPFXFile, store: key, storePassword: password, subject: "*")
  // No authority vouches for a self-signed certificate, which the default policy refuses.
  signer.validationPolicy = .vpNone
  try signer.sign()  // a failure throws VellumarkError.Error(code, message, "PDFSign")

  let verifier = PDFVerify()
  verifier.inputFile = output
  verifier.validationPolicy = .vpNone
  try verifier.verify()
  return verifier.signatures.first?.validationResult ?? .svrUnknown
}
