// Signs a document with a new self-signed certificate and verifies it. The signed copy goes to the
// current folder, named after the document; the certificate lives in a temporary folder for the
// run only.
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
let name = URL(fileURLWithPath: arguments[1]).deletingPathExtension().lastPathComponent
let output = URL(fileURLWithPath: FileManager.default.currentDirectoryPath)
  .appendingPathComponent("\(name)-signed.pdf").path
/// Signs and verifies; true when every signature is valid.
func signAndVerify() throws -> Bool {
  try FileManager.default.createDirectory(at: folder, withIntermediateDirectories: true)
  defer { try? FileManager.default.removeItem(at: folder) }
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
  return intact
}

do {
  exit(try signAndVerify() ? 0 : 1)
} catch VellumarkError.Error(let code, let message, let component) {
  FileHandle.standardError.write(Data("\(component): \(message) (\(code))\n".utf8))
  exit(1)
} catch {
  FileHandle.standardError.write(Data("\(error)\n".utf8))
  exit(1)
}
