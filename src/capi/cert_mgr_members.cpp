#include "capi/members.h"
#include "components/cert_mgr/cert_mgr_engine.h"

namespace vellumark {
namespace {

template <typename Call>
CertMgrEngine& Engine(const Call& call) {
  return call.template engine<CertMgrEngine>();
}

// The store belongs to the engine, which loads the certificate from it, and a bare key answers as
// its placeholder certificate would.
void AddCurrentCertificate(MemberTable& table, int base) {
  AddCertificateFields(
      table, base,
      [](const PropertyCall& call) -> Certificate& { return Engine(call).certificate(); },
      Access::kReadOnly);
  const auto field = [&](int offset) -> Property& { return table.properties[base + offset]; };
  const auto get = [&](int offset, auto getter) {
    field(offset).get =
        Computed([=](const PropertyCall& call) { return std::invoke(getter, Engine(call)); }).get;
  };
  // generate-members: begin Certificate
  get(VM_CERT_ISSUER, &CertMgrEngine::GetCertIssuer);
  get(VM_CERT_STORE, &CertMgrEngine::store_blob);
  get(VM_CERT_STORE_PASSWORD, &CertMgrEngine::store_password);
  get(VM_CERT_STORE_TYPE, &CertMgrEngine::store_kind);
  get(VM_CERT_USAGE_FLAGS, &CertMgrEngine::GetCertUsageFlags);
  get(VM_CERT_SUBJECT, &CertMgrEngine::GetCertSubject);
  // generate-members: end
  get(VM_CERT_SUBJECT_ALT_NAMES, [](CertMgrEngine& engine) {
    const ByteString names = engine.certificate().GetSubjectAltNames();
    return names.empty() ? engine.settings().subject_alt_names : names;
  });
  field(VM_CERT_PUBLIC_KEY_ALGORITHM).get = [](PropertyCall& call) {
    // Null without a key.
    const std::string_view name = Engine(call).GetCertPublicKeyAlgorithm();
    if (!name.empty()) call.Answer(name);
    return Status::Ok();
  };

  field(VM_CERT_STORE).set = [](const PropertyCall& call) {
    return Engine(call).SetCertStore(call.Bytes());
  };
  field(VM_CERT_STORE_PASSWORD).set = [](const PropertyCall& call) {
    Engine(call).SetStorePassword(call.Text());
    return Status::Ok();
  };
  field(VM_CERT_STORE_TYPE).set = [](const PropertyCall& call) {
    Engine(call).SetCertStoreType(static_cast<CertStoreTypes>(call.Int()));
    return Status::Ok();
  };
  field(VM_CERT_SUBJECT).set = [](const PropertyCall& call) {
    return Engine(call).SetCertSubject(call.Text());
  };
  field(VM_CERT_ENCODED).set = [](const PropertyCall& call) {
    return Engine(call).SetCertEncoded(call.Bytes());
  };
}

void AddExtensions(MemberTable& table, int count_number) {
  const auto count = [](const PropertyCall& call) {
    return Engine(call).certificate().GetExtensionCount();
  };
  table.properties[count_number] = Computed(count);
  table.properties[count_number].set = [](const PropertyCall&) { return Status::Ok(); };

  const auto list =
      std::make_shared<Collection>(Collection{count, "Invalid extension index (out of range)."});
  const auto add = [&](int number, auto getter) {
    Property& property = table.properties[number];
    property = Computed([=](const PropertyCall& call) {
      return (Engine(call).certificate().*getter)(call.index());
    });
    property.collection = list;
  };
  add(VM_CERTMGR_EXTENSION_CRITICAL, &Certificate::GetExtensionCritical);
  add(VM_CERTMGR_EXTENSION_OID, &Certificate::GetExtensionOid);
  add(VM_CERTMGR_EXTENSION_VALUE, &Certificate::GetExtensionValue);
  Property& critical = table.properties[VM_CERTMGR_EXTENSION_CRITICAL];
  Property& value = table.properties[VM_CERTMGR_EXTENSION_VALUE];
  critical.bad_index_code = Status::Ok();
  critical.bad_index_value = value.bad_index_value = nullptr;
  value.is_bytes = true;
}

using Call = const PropertyCall&;
const ByteString& ExportedData(Call c) { return Engine(c).exported_data(); }
ByteString& ExportFormat(Call c) { return Engine(c).settings().export_format; }
bool& ExportPrivateKey(Call c) { return Engine(c).settings().export_private_key; }

// generate-members: begin CertMgr
// The properties of src/capi/members/cert_mgr.table.
void AddCertMgrProperties(MemberTable& table) {
  AddCurrentCertificate(table, VM_CERTMGR_CERT);
  AddExtensions(table, VM_CERTMGR_EXTENSION_COUNT);
  table.properties[VM_CERTMGR_EXPORTED_CERT] = Field(ExportedData);
  table.properties[VM_CERTMGR_EXPORTED_CERT].is_bytes = true;
  table.properties[VM_CERTMGR_EXPORT_FORMAT] = Field(ExportFormat);
  table.properties[VM_CERTMGR_EXPORT_PRIVATE_KEY] = Field(ExportPrivateKey);
}
// generate-members: end

Method Listing(Status (CertMgrEngine::*list)(ByteString&)) {
  return {[list](MethodCall& call) {
    ByteString listing;
    const Status status = (Engine(call).*list)(listing);
    call.Answer(listing);
    return status;
  }};
}

Method NotAvailable(bool answers) {
  return {[answers](MethodCall& call) {
    if (answers) call.Answer(0);
    return call.root().SetError(error::kNotAvailable,
                                "This feature is not available on this platform.");
  }};
}

void AddMethods(MemberTable& table) {
  using Call = MethodCall&;
  const Method create{[](Call c) { return Engine(c).CreateCertificate(c.Text(0), c.Int(1)); }, 2};
  table.methods = {
      {VM_CERTMGR_DO_CHECK_CRL, {[](Call c) { return Engine(c).CheckCrl(); }}},
      {VM_CERTMGR_DO_CHECK_OCSP, {[](Call c) { return Engine(c).CheckOcsp(); }}},
      {VM_CERTMGR_DO_CONFIG, ConfigMethod()},
      {VM_CERTMGR_DO_CREATE_CERTIFICATE, create},
      {VM_CERTMGR_DO_CREATE_KEY, {[](Call c) { return Engine(c).CreateKey(c.Text(0)); }, 1}},
      {VM_CERTMGR_DO_EXPORT_CERTIFICATE,
       {[](Call c) { return Engine(c).ExportCertificate(c.Text(0), c.Text(1)); }, 2}},
      {VM_CERTMGR_DO_ISSUE_CERTIFICATE, create},
      {VM_CERTMGR_DO_LIST_STORE_CERTIFICATES, Listing(&CertMgrEngine::ListStoreCertificates)},
      {VM_CERTMGR_DO_READ_CERTIFICATE,
       {[](Call c) { return Engine(c).ReadCertificate(c.Text(0)); }, 1}},
      {VM_CERTMGR_DO_RESET, {[](Call c) {
         Engine(c).Reset();
         return Status::Ok();
       }}},
      {VM_CERTMGR_DO_SAVE_CERTIFICATE,
       {[](Call c) { return Engine(c).SaveCertificate(c.Text(0)); }, 1}},
      {VM_CERTMGR_DO_SHOW_CERTIFICATE_CHAIN, Listing(&CertMgrEngine::ShowCertificateChain)},
  };
  for (const int number : {VM_CERTMGR_DO_DELETE_CERTIFICATE, VM_CERTMGR_DO_DELETE_KEY,
                           VM_CERTMGR_DO_IMPORT_CERTIFICATE, VM_CERTMGR_DO_IMPORT_SIGNED_CSR,
                           VM_CERTMGR_DO_READ_CSR}) {
    table.methods[number] = NotAvailable(/*answers=*/false);
  }
  for (const int number :
       {VM_CERTMGR_DO_GENERATE_CSR, VM_CERTMGR_DO_LIST_CERTIFICATE_STORES, VM_CERTMGR_DO_LIST_KEYS,
        VM_CERTMGR_DO_LIST_MACHINE_STORES, VM_CERTMGR_DO_SIGN_CSR}) {
    table.methods[number] = NotAvailable(/*answers=*/true);
  }
}

MemberTable BuildTable() {
  MemberTable table{[] { return std::make_unique<CertMgrEngine>(); }};
  AddCertMgrProperties(table);
  AddMethods(table);
  table.events = {Event::kCertChain, Event::kCertList, Event::kError,
                  Event::kKeyList,   Event::kLog,      Event::kStoreList};
  table.fill_error_text = [](ConfigurableObject& engine, Status status) {
    static_cast<CertMgrEngine&>(engine).FillErrorText(status).Ignore();
  };
  return table;
}

}  // namespace

const MemberTable& CertMgrMembers() {
  static const MemberTable table = BuildTable();
  return table;
}

}  // namespace vellumark
