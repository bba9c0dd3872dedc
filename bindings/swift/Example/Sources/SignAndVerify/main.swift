// Signs a document with a new self-signed certificate and verifies it. The key and the signed copy
// go to the folder given, or else to a new temporary folder that is removed at the end, so it
// leaves nothing behind and can run again and again.
// Usage: SignAndVerify document.pdf [folder]
import Foundation
import Vellumark

let arguments = CommandLine.arguments
guard arguments.count == 2 || arguments.count == 3 else {
  FileHandle.standardError.write(Data("usage: SignAndVerify document.pdf [folder]\n".utf8))
  exit(2)
}
let keepsFiles = arguments.count == 3
let folder =
  keepsFiles
  ? URL(fileURLWithPath: arguments[2])
  : FileManager.default.temporaryDirectory.appendingPathComponent("vellumark-\(UUID().uuidString)")
let key = folder.appendingPathComponent("signer.pfx").path
let output = folder.appendingPathComponent("signed.pdf").path
/// Signs and verifies; true when every signature is valid.
func signAndVerify() throws -> Bool {
  try FileManager.default.createDirectory(at: folder, withIntermediateDirectories: true)
  // A folder of its own making holds a private key: nothing of it stays.
  defer { if !keepsFiles { try? FileManager.default.removeItem(at: folder) } }
  // A self-signed certificate with its key, in a PKCS#12 file.
  let manager = CertMgr()
  try manager.createCertificate(certSubject: "CN=Example Signer", serialNumber: 1)
  try manager.exportCertificate(certFile: key, password: "secret")

  let signer = PDFSign()
  signer.inputFile = arguments[1]
  signer.outputFile = output
  signer.overwrite = true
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
    print("signature \(number + 1): \(signature.validationResult)")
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
