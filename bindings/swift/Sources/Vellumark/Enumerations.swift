// The numbers that the components use for their choices, as Swift enumerations. A raw value is the
// component's own number.

public enum CertStoreTypes: Int32 {
  case cstUser, cstMachine, cstPFXFile, cstPFXBlob, cstJKSFile, cstJKSBlob, cstPEMKeyFile
  case cstPEMKeyBlob, cstPublicKeyFile, cstPublicKeyBlob, cstSSHPublicKeyBlob, cstP7BFile
  case cstP7BBlob, cstSSHPublicKeyFile, cstPPKFile, cstPPKBlob, cstXMLFile, cstXMLBlob
  case cstJWKFile, cstJWKBlob, cstSecurityKey, cstBCFKSFile, cstBCFKSBlob, cstPKCS11
  case cstAuto = 99
}

public enum FirewallTypes: Int32 {
  case fwNone, fwTunnel, fwSOCKS4, fwSOCKS5
  case fwSOCKS4A = 10
}

public enum ProxyAuthSchemes: Int32 {
  case authBasic, authDigest, authProprietary, authNone, authNtlm, authNegotiate
}

public enum ProxySSLTypes: Int32 { case psAutomatic, psAlways, psNever, psTunnel }

public enum ChainValidationResults: Int32 {
  case cvrUnknown, cvrValid, cvrValidButUntrusted, cvrInvalid, cvrCantBeEstablished
}

public enum PDFSignatureProfiles: Int32 {
  case pfNone, pfBaselineB, pfBaselineT, pfBaselineLT, pfBaselineLTA
}

public enum PDFSignatureTypes: Int32 { case stLegacy, stAdvanced, stDTS, stEmptyField }

public enum SignatureValidationResults: Int32 {
  case svrUnknown, svrValid, svrCorrupted, svrSignerNotFound, svrFailure
}

public enum PDFSignRevocationChecks: Int32 {
  case rcAllCRL, rcAllOCSP, rcAllCRLAndOCSP, rcAnyCRL, rcAnyOCSP, rcAnyCRLOrOCSP, rcAnyOCSPOrCRL
}

public enum PDFSignSignatureProfiles: Int32 {
  case pfNone, pfBaselineB, pfBaselineT, pfBaselineLT, pfBaselineLTA
}

public enum PDFSignSignatureTypes: Int32 { case stLegacy, stAdvanced, stDTS, stEmptyField }

public enum PDFSignTrustSources: Int32 {
  case tsManual, tsLocal, tsTrustedLists, tsLocalAndTrustedLists
}

public enum PDFSignValidationPolicies: Int32 {
  case vpNone, vpFull, vpFullNoTrust, vpFullNoRevocation, vpBestEffort
}

public enum PDFVerifyRevocationChecks: Int32 {
  case rcAllCRL, rcAllOCSP, rcAllCRLAndOCSP, rcAnyCRL, rcAnyOCSP, rcAnyCRLOrOCSP, rcAnyOCSPOrCRL
}

public enum PDFVerifyTrustSources: Int32 {
  case tsManual, tsLocal, tsTrustedLists, tsLocalAndTrustedLists
}

public enum PDFVerifyValidationPolicies: Int32 {
  case vpNone, vpFull, vpFullNoTrust, vpFullNoRevocation, vpBestEffort
}

/// A component keeps whatever number it is given for a choice, so it may report one that names no
/// case. A getter then answers the enumeration's default case instead of stopping the process.
protocol _Fallback: RawRepresentable where RawValue == Int32 { static var fallback: Self { get } }

extension _Fallback {
  static func from(_ raw: Int32) -> Self { Self(rawValue: raw) ?? fallback }
}

extension CertStoreTypes: _Fallback { static var fallback: Self { .cstUser } }
extension FirewallTypes: _Fallback { static var fallback: Self { .fwNone } }
extension ProxyAuthSchemes: _Fallback { static var fallback: Self { .authBasic } }
extension ProxySSLTypes: _Fallback { static var fallback: Self { .psAutomatic } }
extension ChainValidationResults: _Fallback { static var fallback: Self { .cvrUnknown } }
extension PDFSignatureProfiles: _Fallback { static var fallback: Self { .pfNone } }
extension PDFSignatureTypes: _Fallback { static var fallback: Self { .stLegacy } }
extension SignatureValidationResults: _Fallback { static var fallback: Self { .svrUnknown } }
extension PDFSignRevocationChecks: _Fallback { static var fallback: Self { .rcAllCRL } }
extension PDFSignSignatureProfiles: _Fallback { static var fallback: Self { .pfNone } }
extension PDFSignSignatureTypes: _Fallback { static var fallback: Self { .stLegacy } }
extension PDFSignTrustSources: _Fallback { static var fallback: Self { .tsManual } }
extension PDFSignValidationPolicies: _Fallback { static var fallback: Self { .vpNone } }
extension PDFVerifyRevocationChecks: _Fallback { static var fallback: Self { .rcAllCRL } }
extension PDFVerifyTrustSources: _Fallback { static var fallback: Self { .tsManual } }
extension PDFVerifyValidationPolicies: _Fallback { static var fallback: Self { .vpNone } }
