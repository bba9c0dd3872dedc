import Foundation
import XCTest

@testable import Vellumark

/// The components' main tasks, each judged by an independent program.
final class DocumentTests: XCTestCase {
  func sign(_ folder: URL) throws -> String {
    let signer = try makeSampleSigner(in: folder, writing: "signed.pdf")
    signer.signatureReason = "Agreed – ✓ in Zürich"
    try signer.sign()
    XCTAssertEqual(signer.signingCert.subject, "CN=Swift Signer")
    return signer.outputFile
  }

  func verdict(_ file: String) throws -> SignatureValidationResults {
    let verifier = PDFVerify()
    verifier.inputFile = file
    verifier.validationPolicy = .vpNone
    try verifier.verify()
    XCTAssertEqual(verifier.signatures.count, 1)
    XCTAssertEqual(verifier.signatures.first?.reason, "Agreed – ✓ in Zürich")
    XCTAssertEqual(verifier.signatures.first?.signatureType, .stLegacy)
    return verifier.signatures.first?.validationResult ?? .svrUnknown
  }

  func testSignedDocumentIsValidAndAByteChangedIsCorrupted() throws {
    let folder = try makeFolder()
    let signed = try sign(folder)

    // pdfsig needs a certificate database, even an empty one.
    let nss = "sql:" + folder.appendingPathComponent("nss").path
    try FileManager.default.createDirectory(
      at: folder.appendingPathComponent("nss"), withIntermediateDirectories: true)
    XCTAssertEqual(try judge("certutil", "-N", "-d", nss, "--empty-password").status, 0)
    let pdfsig = try judge("pdfsig", "-nssdir", nss, "-nocert", signed)
    XCTAssertTrue(pdfsig.output.contains("Signature is Valid"), pdfsig.output)
    let check = try judge("qpdf", "--check", signed)
    XCTAssertEqual(check.status, 0, check.output)
    XCTAssertEqual(try verdict(signed), .svrValid)

    // The version in the header is signed like every other byte of the first range.
    var bytes = try Data(contentsOf: URL(fileURLWithPath: signed))
    XCTAssertEqual(bytes[7], UInt8(ascii: "7"))
    bytes[7] = UInt8(ascii: "6")
    let changed = folder.appendingPathComponent("changed.pdf").path
    try bytes.write(to: URL(fileURLWithPath: changed))
    let judged = try judge("pdfsig", "-nssdir", nss, "-nocert", changed)
    XCTAssertFalse(judged.output.contains("Signature is Valid"), judged.output)
    XCTAssertTrue(judged.output.contains("Digest Mismatch"), judged.output)
    XCTAssertEqual(try verdict(changed), .svrCorrupted)
  }

  func testEncryptsWithAes256ThatQpdfOpens() throws {
    let folder = try makeFolder()
    let encrypter = PDFEncrypt()
    encrypter.inputFile = sample
    encrypter.outputFile = folder.appendingPathComponent("encrypted.pdf").path
    encrypter.password = "user secret"
    encrypter.encryptionAlgorithm = "AES256"
    try encrypter.encrypt()

    let shown = try judge(
      "qpdf", "--show-encryption", "--password=user secret", encrypter.outputFile)
    XCTAssertTrue(shown.output.contains("R = 6"), shown.output)
    let plain = folder.appendingPathComponent("plain.pdf").path
    let decrypted = try judge(
      "qpdf", "--decrypt", "--password=user secret", encrypter.outputFile, plain)
    XCTAssertEqual(decrypted.status, 0, decrypted.output)
    XCTAssertEqual(try judge("qpdf", "--check", plain).status, 0)
    XCTAssertNotEqual(try judge("qpdf", "--check", encrypter.outputFile).status, 0)
  }

  func testDecryptsWhatQpdfEncrypted() throws {
    let folder = try makeFolder()
    let encrypted = folder.appendingPathComponent("encrypted.pdf").path
    let made = try judge("qpdf", "--encrypt", "user", "owner", "256", "--", sample, encrypted)
    XCTAssertEqual(made.status, 0, made.output)

    let decrypter = PDFDecrypt()
    decrypter.inputFile = encrypted
    XCTAssertTrue(try decrypter.encrypted())
    decrypter.password = "user"
    try decrypter.decrypt()
    let output = decrypter.outputData
    XCTAssertTrue(output.starts(with: Data("%PDF-".utf8)))
    // The bytes are the binding's own: they outlive the component's next call.
    try decrypter.reset()
    let plain = folder.appendingPathComponent("plain.pdf")
    try output.write(to: plain)
    let shown = try judge("qpdf", "--show-encryption", plain.path)
    XCTAssertTrue(shown.output.contains("File is not encrypted"), shown.output)
    XCTAssertEqual(try judge("qpdf", "--check", plain.path).status, 0)
  }

  func testCreatesExportsAndReadsBackACertificate() throws {
    let folder = try makeFolder()
    let pfx = folder.appendingPathComponent("made.pfx").path
    let pem = folder.appendingPathComponent("made.pem").path
    let maker = CertMgr()
    try maker.createCertificate(certSubject: "CN=Swift Made,O=Vellumark", serialNumber: 4242)
    try maker.exportCertificate(certFile: pfx, password: "pw")
    try maker.saveCertificate(fileName: pem)

    let unpacked = try judge(
      "openssl", "pkcs12", "-in", pfx, "-passin", "pass:pw", "-nokeys", "-out",
      folder.appendingPathComponent("fromPfx.pem").path)
    XCTAssertEqual(unpacked.status, 0, unpacked.output)
    let shown = try judge(
      "openssl", "x509", "-in", folder.appendingPathComponent("fromPfx.pem").path, "-noout",
      "-subject", "-serial", "-fingerprint", "-sha256")
    XCTAssertTrue(shown.output.contains("CN=Swift Made"), shown.output)
    XCTAssertTrue(shown.output.contains("serial=1092"), shown.output)  // 4242
    let fingerprint = shown.output.split(separator: "\n")
      .first { $0.hasPrefix("sha256 Fingerprint=") }?
      .dropFirst("sha256 Fingerprint=".count).replacingOccurrences(of: ":", with: "")
      .lowercased()

    let reader = CertMgr()
    try reader.readCertificate(fileName: pem)
    XCTAssertEqual(reader.cert.subject, maker.cert.subject)
    XCTAssertTrue(reader.cert.subject.contains("CN=Swift Made"), reader.cert.subject)
    XCTAssertEqual(reader.cert.thumbprintSHA256.lowercased(), fingerprint)
    XCTAssertFalse(reader.cert.privateKeyAvailable)
    XCTAssertTrue(reader.cert.encoded.hasPrefix("-----BEGIN CERTIFICATE-----"))
    XCTAssertEqual(reader.certExtensions.map(\.oid), maker.certExtensions.map(\.oid))
  }
}
