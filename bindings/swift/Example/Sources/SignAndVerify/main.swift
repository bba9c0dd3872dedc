// Signs a document with a new self-signed certificate and verifies it. The files go to a new
// temporary folder, so it can run again and again.
// Usage: SignAndVerify document.pdf
import Foundation
import Vellumark

let arguments = CommandLine.arguments
guard arguments.count == 2 else {
  FileHandle.standardError.write(Data("usage: SignAndVerify document.pdf\n".utf8))
  exit(2)
}
let folder = FileManager.default.temporaryDirectory
  .appendingPathComponent("vellumark-\(UUID().uuidString)")
let key = folder.appendingPathComponent("signer.pfx").path
let output = folder.appendingPathComponent("signed.pdf").path

do {
  try FileManager.default.createDirectory(at: folder, withIntermediateDirectories: true)
  // A self-signed certificate with its key, in a PKCS#12 file.
  let manager = CertMgr()
  try manager.createCertificate(certSubject: "CN=Example Signer", serialNumber: 1)
  try manager.exportCertificate(certFile: key, password: "secret")

  let signer = PDFSign()
  signer.inputFile = arguments[1]
  signer.outputFile = output
  signer.signingCert = Certificate(
    storeType: .cstPFXFile, store: key, storePassword: "secret", subject: "*")
  // No authority vouches for a self-signed certificate, which the default policy refuses.
  signer.validationPolicy = .vpNone
  try signer.sign()

  let verifier = PDFVerify()
  verifier.inputFile = output
  verifier.validationPolicy = .vpNone
  try verifier.verify()
  var intact = !verifier.signatures.isEmpty
  for (number, signature) in verifier.signatures.enumerated() {
    print("\(output), signature \(number + 1): \(signature.validationResult)")
    intact = intact && signature.validationResult == .svrValid
  }
  exit(intact ? 0 : 1)
} catch VellumarkError.Error(let code, let message, let component) {
  FileHandle.standardError.write(Data("\(component): \(message) (\(code))\n".utf8))
  exit(1)
} catch {
  FileHandle.standardError.write(Data("\(error)\n".utf8))
  exit(1)
}
