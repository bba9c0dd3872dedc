/*
 * Answers and applies the named settings of the four engines. A request is either a query, which
 * returns a text, or an assignment, and each Config tries its own names before it hands the rest
 * to the class above: signing and verifying to PdfSignatureEngine, and that one, like encrypting
 * and decrypting, to PdfEngineBase. The order of the checks therefore decides which class answers
 * a name that several know. Most names are bound to fields of settings(); others are answered from
 * the document or its signature and timestamp records, and assignments to those succeed without
 * effect.
 */
#include "components/pdf_engine/engines.h"

#include "certs/chain_helper.h"
#include "components/pdf_engine/named_value.h"
#include "core/string_util.h"
#include "validation/trusted_lists/download_cache.h"
#include "validation/trusted_lists/trusted_list_downloader.h"

namespace vellumark {
namespace {

bool IsOneOf(const ConfigRequest& request, std::initializer_list<std::string_view> names) {
  return std::ranges::any_of(names, [&](std::string_view name) { return request.NameIs(name); });
}

// The engine base keeps these for the components that edit. The others pass them straight to the
// root, which knows none of them, so that they answer as for any unknown setting.
bool IsEditingSetting(const ConfigRequest& request) {
  return IsOneOf(request, {"AFRelationship", "FontPaths", "FallbackFont"});
}

// Encrypting and decrypting turn these away as well; signing and verifying let them through to
// PdfEngineBase.
bool IsPdfaSetting(const ConfigRequest& request) {
  return IsOneOf(request, {"EnforcePDFA", "PDFALevel", "PDFAPolicy"});
}

/// For a setting that ignores an assignment.
Status AnswerOnly(ConfigurableObject& engine, const ConfigRequest& request,
                  std::string_view value) {
  // The caller has worked out the value by now, so an assignment costs as much as a query although
  // it drops the result.
  return request.query ? engine.ReturnConfigText(value) : Status::Ok();
}

}  // namespace

// With two records, 1 finds the second, 2 gives null with an error text, and -1 gives null
// silently, since a negative index means that no record was asked for. The pointer cannot carry a
// status, so callers choose their own for null.
const SignatureRecord* PdfSignatureEngine::FindSignatureRecord(int index) {
  if (IsValidIndex(records().signatures, index)) return &records().signatures[index];
  if (index >= 0) IndexOutOfBounds().Ignore();
  return nullptr;
}

// Without an index it is the next signature's, with one that of a signature of the document.
Status PdfSignatureEngine::ConfigSignatureText(const ConfigRequest& request, ByteString& setting,
                                               ByteString SignatureRecord::*field) {
  if (request.index < 0) {
    // The table's only name is the request's own, so it is sure to match, for a query and an
    // assignment alike.
    ApplySetting(request, {{request.name, &setting}});
    return Status::Ok();
  }
  // What a signature of the document says cannot be assigned; the attempt counts as a success.
  if (!request.query) return Status::Ok();
  const SignatureRecord* record = FindSignatureRecord(request.index);
  return record ? ReturnConfigText(record->*field) : error::kIndexOutOfBounds;
}

// The cache is the shared one, not the engine's: an import here shows in whatever else uses
// DownloadCache::Shared(), and a reset of the settings does not reach it from here.
Status PdfSignatureEngine::ConfigTrustedListCache(const ConfigRequest& request) {
  if (request.query) return ReturnConfigText(DownloadCache::Shared().ExportText());
  if (DownloadCache::Shared().ImportText(request.value, this).ok()) return Status::Ok();
  // The import reports to this engine, so its reason is in last_error_text(). It is copied into
  // the longer text before SetError puts that in its place.
  return SetError(error::kBadTrustedListData,
                  Concat("Cannot parse Trusted List data. ", last_error_text()));
}

Status PdfSignatureEngine::ConfigTrustedListSigners(const ConfigRequest& request) {
  ByteString& stored = settings().validation.trusted_list_signing_certs;
  if (request.query) return ReturnConfigText(stored);
  // Parsed only as a check and then dropped; what is kept is the text. An empty value skips the
  // check and clears the setting, while a text that parses but yields no certificate is refused.
  ObjectArray<Certificate> certificates;
  if (!request.value.empty() &&
      (!CertChainHelper::LoadPemCertificates(request.value, certificates).ok() ||
       certificates.empty())) {
    return SetError(error::kInvalidParameter,
                    Concat("Invalid value for ", kSigningCertsSetting,
                           ": it must hold certificates in PEM, each between BEGIN CERTIFICATE "
                           "and END CERTIFICATE lines."));
  }
  // Reached only by a value that passed, so a refused one leaves the former certificates in force.
  stored.Assign(request.value);
  return Status::Ok();
}

// Offsets of 1200 and 5300 are answered as "1200,5300". If they cannot be read, that failure is
// returned and no text is set.
Status PdfSignatureEngine::AnswerRevisionOffsets() {
  std::vector<int64_t> offsets;
  VM_TRY(GetRevisionOffsets(offsets));
  return ReturnConfigText(StringUtil::Join(offsets, ","));
}

Status PdfSignatureEngine::Config(const ConfigRequest& request) {
  SigningSettings& signing = settings().signing;
  TrustSettings& validation = settings().validation;
  // A result means that the name is in this table. Its status is returned as it stands, so a value
  // that was refused does not pass for a success.
  if (const auto applied = ApplySetting(
          request, {{"HTTPRetryCount", CostBound{&settings().network.retry_count}},
                    {"HTTPRetryInterval", &settings().network.retry_interval},
                    {"GracePeriod", &validation.grace_period},
                    {"PreferEmbeddedRevocationInfo", &validation.prefer_embedded_revocation_info},
                    {"CacheRevocationInfo", &validation.cache_revocation_info},
                    {"CheckRevocationOfUntrustedChains", &validation.check_untrusted_revocation},
                    {"OCSPHashAlgorithm", &validation.ocsp_hash_algorithm}})) {
    return *applied;
  }
  if (request.NameIs("Permissions")) return AnswerOnly(*this, request, Concat(GetPermissions()));
  if (request.NameIs("ContactInfo"))
    return ConfigSignatureText(request, signing.contact_info, &SignatureRecord::contact_info);
  if (request.NameIs("FullSignatureName")) {
    return ConfigSignatureText(request, signing.full_signature_name,
                               &SignatureRecord::full_field_name);
  }
  if (request.NameIs("TrustedListDataCache")) return ConfigTrustedListCache(request);
  if (request.NameIs(kSigningCertsSetting)) return ConfigTrustedListSigners(request);
  // Past this line the request is for one of these three names, which the code below relies on:
  // what is neither of the first two is taken for SignatureData.
  if (!IsOneOf(request, {"RevisionOffsets", "FilterName", "SignatureData"}))
    return PdfEngineBase::Config(request);

  // For FilterName this drops the assignments of a verifying engine only; PdfSignEngine takes its
  // own before it comes here.
  if (!request.query) return Status::Ok();
  // Answered before the lookup, because the offsets belong to the whole document and an index must
  // not raise an error for them.
  if (request.NameIs("RevisionOffsets")) return AnswerRevisionOffsets();
  const SignatureRecord* record = FindSignatureRecord(request.index);
  if (request.NameIs("FilterName")) {
    // A negative index falls through to the name set for the next signature; one past the records
    // must fail rather than be answered with that setting.
    if (!record && request.index >= 0) return error::kIndexOutOfBounds;
    return ReturnConfigText(record ? record->filter_name : signing.filter_name);
  }
  if (record)
    return ReturnConfigText(StringUtil::HexEncode(record->signature_data, /*lower_case=*/true));
  // The next signature has no data yet, so a query without an index succeeds and sets no text.
  return request.index < 0 ? Status::Ok() : error::kIndexOutOfBounds;
}

// The base has to reset first: the default filter name is empty, and the handler's name put in
// before would be lost. The constructor calls this too, so a new engine starts with that name.
void PdfSignEngine::Reset() {
  PdfEngineBase::Reset();
  settings().signing.filter_name = PdfSignatureHandler::kFilterName;
}

Status PdfSignEngine::Config(const ConfigRequest& request) {
  SigningSettings& s = settings().signing;
  TimestampSettings& timestamp = settings().timestamp;
  // Sent up so that an index can pick a signature of the document. The table below knows no index
  // and would answer with the setting, so its FilterName entry serves assignments alone.
  if (request.query && request.NameIs("FilterName")) return PdfSignatureEngine::Config(request);
  // Answers with the algorithm that will be used, by default "SHA256". The field itself stays
  // empty and so keeps following later changes of the signature's algorithm.
  if (request.query && request.NameIs("TimestampHashAlgorithm") &&
      timestamp.hash_algorithm.empty()) {
    return ReturnConfigText(s.hash_algorithm);
  }
  if (ApplySetting(request, {{"ExtraSpace", &s.extra_space},
                             {"ExtensionIdentifierMode", &s.extension_identifier_mode},
                             {"CompressDSS", &s.compress_dss},
                             {"UsePSS", &s.use_pss},
                             {"DetachedPDFSignature", &s.detached},
                             {"IgnoreTimestampFailure", &timestamp.ignore_failure},
                             {"AutoRotateSignature", &settings().widget.appearance.auto_rotate},
                             {"IncludeSigningChain", &s.include_signing_chain},
                             {"IncludeKnownRevocationInfo", &s.include_known_revocation_info},
                             {"IncludeRevocationInfo", &s.include_revocation_info},
                             {"FilterName", &s.filter_name},
                             {"CustomProfile", &s.custom_profile},
                             {"FontDir", &settings().widget.font_dir},
                             {"TimestampHashAlgorithm", &timestamp.hash_algorithm},
                             {"PolicyId", &s.policy_id},
                             {"PolicyHash", &s.policy_hash},
                             {"PolicyHashAlgorithm", &s.policy_hash_algorithm},
                             {"TSATLSClientCertStorePassword", &timestamp.tls_cert_store_password},
                             {"TSATLSClientCertStore", &timestamp.tls_cert_store},
                             {"TSATLSClientCertStoreType", &timestamp.tls_cert_store_type},
                             {"TSATLSClientCertSubject", &timestamp.tls_cert_subject},
                             {"AssemblyOptions", &s.assembly_options},
                             {"AddOutputIntents", &s.add_output_intents},
                             {"UpdateKind", &s.update_kind},
                             {"UpdateIndex", &s.update_index},
                             {"UseUndefBEREncoding", &s.use_undef_ber_encoding},
                             {"SignatureOptions", &s.signature_options},
                             {"TextObjEncoding", &s.text_obj_encoding},
                             {"ReassembleMode", &settings().document.reassemble_mode},
                             {"RemoteSignatureData", &s.remote_signature_data},
                             {"CustomSignedAttributes", &s.custom_signed_attributes}})) {
    return Status::Ok();
  }
  if (request.NameIs("RemoteSignatureMethod")) {
    // The position in the list is the number stored: "pkcs7" sets 2, also with spaces around it,
    // and an unlisted text sets 0. Reordering the names would change what stored numbers mean.
    return ConfigNamedValue(*this, request, {"none", "pkcs1", "pkcs7"}, s.remote_signature_method);
  }
  if (request.NameIs("RemoteSignatureDigest"))
    return AnswerOnly(*this, request,
                      StringUtil::HexEncode(document().captured_sign_data(), /*lower_case=*/true));
  if (request.NameIs("SystemFontNames"))
    return AnswerOnly(*this, request, StringUtil::Join(fonts().ListFontNames(), "\r\n"));
  return PdfSignatureEngine::Config(request);
}

Status PdfVerifyEngine::Config(const ConfigRequest& request) {
  if (IsEditingSetting(request))
    return ConfigurableObject::Config(request);  // NOLINT(bugprone-parent-virtual-call)
  if (IsOneOf(request, {"TimestampData", "SerialNumber"})) {
    if (!request.query) return Status::Ok();
    // Timestamps have a list of their own, counted apart from the signatures. No setting stands
    // behind these names, so a negative index is an error here too.
    if (!IsValidIndex(records().timestamps, request.index)) return IndexOutOfBounds();
    const TimestampRecord& record = records().timestamps[request.index];
    return ReturnConfigText(request.NameIs("SerialNumber")
                                ? record.serial_number
                                : StringUtil::HexEncode(record.encoded, /*lower_case=*/true));
  }
  if (!IsOneOf(request,
               {"SignatureAllowedChanges", "SignatureLockedFields", "SignatureInvertedLock"})) {
    return PdfSignatureEngine::Config(request);
  }

  if (!request.query) return Status::Ok();
  const SignatureRecord* record = FindSignatureRecord(request.index);
  if (request.NameIs("SignatureAllowedChanges"))
    return ReturnConfigInt(record ? record->allowed_changes : -1);
  if (request.NameIs("SignatureInvertedLock"))
    return ReturnConfigBool(record && record->inverted_lock);
  return record ? ReturnConfigText(record->locked_fields) : error::kFailed;
}

Status PdfEncryptEngine::Config(const ConfigRequest& request) {
  if (IsEditingSetting(request) || IsPdfaSetting(request))
    return ConfigurableObject::Config(request);  // NOLINT(bugprone-parent-virtual-call)
  EncryptionSettings& s = settings().encryption;
  // CompressStreams is bound to the settings of the document, the other names to those of the
  // engine.
  const auto applied =
      ApplySetting(request, {{"RC4KeyBits", &s.rc4_key_bits},
                             {"CompressStreams", &document().settings().compress_streams},
                             {"UseOAEP", &s.use_oaep},
                             {"OAEPMGF1HashAlgorithm", &s.oaep_mgf1_hash_algorithm},
                             {"OAEPRSAHashAlgorithm", &s.oaep_rsa_hash_algorithm},
                             {"OAEPParams", &s.oaep_params},
                             {"EncryptMetadata", &s.encrypt_metadata},
                             {"HardenedKeyGeneration", &s.hardened_key_generation}});
  return applied ? *applied : PdfEngineBase::Config(request);
}

// The default algorithm is one to encrypt with, "AES256". It is cleared after the base reset, or a
// query would name it before any document had been read.
void PdfDecryptEngine::Reset() {
  PdfEngineBase::Reset();
  settings().encryption.algorithm.Clear();
}

Status PdfDecryptEngine::Config(const ConfigRequest& request) {
  if (IsEditingSetting(request) || IsPdfaSetting(request))
    return ConfigurableObject::Config(request);  // NOLINT(bugprone-parent-virtual-call)
  // Read-only here, though the same field is what an encrypting engine works from.
  if (request.NameIs("EncryptionAlgorithm"))
    return AnswerOnly(*this, request, settings().encryption.algorithm);
  // Repeated from PdfSignatureEngine, which is not a base of this class.
  if (request.NameIs("Permissions")) return AnswerOnly(*this, request, Concat(GetPermissions()));
  return PdfEngineBase::Config(request);
}

}  // namespace vellumark
