// The numbered members of PDFSign, PDFVerify, PDFEncrypt and PDFDecrypt.

#include <climits>

#include "capi/members.h"
#include "components/pdf_engine/engines.h"

namespace vellumark {
namespace {

using Call = const PropertyCall&;

/// A list is no place for this many certificates or attachments.
constexpr int kMaxListSize = 100'000;

template <typename AnyCall>
PdfEngineBase& Engine(const AnyCall& call) {
  return call.template engine<PdfEngineBase>();
}

/// A property over one member of one group of the settings.
template <typename Group, typename Holder, typename Value>
Property SettingField(Group EngineSettings::*group, Value Holder::*member) {
  return Field([=](Call c) -> Value& { return Engine(c).settings().*group.*member; });
}

/// Places the count of the list that `locate` finds, and returns the collection of its items.
template <typename Locate>
std::shared_ptr<const Collection> AddList(MemberTable& table, int number, Access access,
                                          std::string_view bad_index_text, Locate locate) {
  const auto size = [locate](Call c) { return static_cast<int>(locate(c).size()); };
  Property& count = table.properties[number] = Computed(size);
  if (access == Access::kWritable) {
    count.set = [=](Call c) {
      if (c.Int() > kMaxListSize) return error::kOutOfMemory;
      if (c.is_nested() && c.Int() < size(c)) {
        return c.root().SetError(error::kPdfInternal, "A list cannot shrink during an event.");
      }
      locate(c).resize(std::max(c.Int(), 0));
      return Status::Ok();
    };
  }
  return std::make_shared<Collection>(Collection{size, bad_index_text});
}

template <typename Locate>
void AddCertificateList(MemberTable& table, int count_number, Access access,
                        std::string_view bad_index_text, Locate locate) {
  AddCertificateFields(
      table, count_number + 1, [locate](Call c) -> Certificate& { return locate(c)[c.index()]; },
      access, AddList(table, count_number, access, bad_index_text, locate));
}

template <typename Group>
void AddCertificate(MemberTable& table, int base, Group EngineSettings::*group,
                    Certificate Group::*member) {
  AddCertificateFields(
      table, base, [=](Call c) -> Certificate& { return Engine(c).settings().*group.*member; },
      Access::kWritable);
}

void AddAttachments(MemberTable& table, int count_number) {
  const auto list = AddList(
      table, count_number, Access::kWritable, "Invalid AttachmentIndex, (out of bounds).",
      [](Call c) -> auto& { return Engine(c).records().attachments; });
  Property& count = table.properties[count_number];
  count.set = [resize = count.set](Call c) {
    VM_TRY(resize(c));
    return Engine(c).DropUnlistedAttachments();
  };
  static constexpr auto kRecord = [](Call c) -> AttachmentRecord& {
    return Engine(c).records().attachments[c.index()];
  };
  const auto field = [&](int offset) -> Property& {
    return table.properties[count_number + 1 + offset];
  };
  const auto text = [&](int offset, ByteString AttachmentRecord::*member, auto setter) {
    field(offset) = Field([member](Call c) -> const ByteString& { return kRecord(c).*member; });
    field(offset).set = [=](Call c) {
      const std::string_view value = offset == VM_ATTACHMENT_DATA ? c.Bytes() : c.Text();
      if constexpr (std::is_void_v<decltype((kRecord(c).*setter)(value))>) {
        (kRecord(c).*setter)(value);
        return Status::Ok();
      } else {
        return (kRecord(c).*setter)(value);
      }
    };
  };
  // generate-members: begin PDFAttachment
  text(VM_ATTACHMENT_CONTENT_TYPE, &AttachmentRecord::content_type,
       &AttachmentRecord::SetContentType);
  text(VM_ATTACHMENT_CREATION_DATE, &AttachmentRecord::creation_date,
       &AttachmentRecord::SetCreationDate);
  text(VM_ATTACHMENT_DATA, &AttachmentRecord::data, &AttachmentRecord::SetData);
  text(VM_ATTACHMENT_DESCRIPTION, &AttachmentRecord::description,
       &AttachmentRecord::SetDescription);
  field(VM_ATTACHMENT_FILE_NAME) = Field([](Call c) -> auto& { return kRecord(c).file_name; });
  text(VM_ATTACHMENT_MODIFICATION_DATE, &AttachmentRecord::modification_date,
       &AttachmentRecord::SetModificationDate);
  text(VM_ATTACHMENT_NAME, &AttachmentRecord::name, &AttachmentRecord::SetName);
  // generate-members: end
  field(VM_ATTACHMENT_DATA).is_bytes = true;
  field(VM_ATTACHMENT_INPUT_STREAM).set = [](Call c) {
    kRecord(c).SetInputStream(c.Stream());
    return Status::Ok();
  };
  field(VM_ATTACHMENT_OUTPUT_STREAM).set = [](Call c) {
    kRecord(c).output_stream = c.Stream();
    return Status::Ok();
  };
  field(VM_ATTACHMENT_SIZE).get = [](PropertyCall& c) {
    c.AnswerLong(kRecord(c).size);
    return Status::Ok();
  };
  for (int offset = 0; offset <= VM_ATTACHMENT_SIZE; ++offset) field(offset).collection = list;
}

void AddSignatures(MemberTable& table, int count_number) {
  const auto list = AddList(
      table, count_number, Access::kReadOnly, "Invalid PDFSignatureIndex, (out of bounds).",
      [](Call c) -> auto& { return Engine(c).records().signatures; });
  const auto add = [&](int offset, auto member) {
    Property& property = table.properties[count_number + 1 + offset];
    property = Field([member](Call c) -> const auto& {
      return Engine(c).records().signatures[c.index()].*member;
    });
    property.collection = list;
  };
  using Record = SignatureRecord;
  // generate-members: begin PDFSignature
  add(VM_SIGNATURE_AUTHOR_NAME, &Record::author_name);
  add(VM_SIGNATURE_CHAIN_VALIDATION_DETAILS, &Record::chain_validation_details);
  add(VM_SIGNATURE_CHAIN_VALIDATION_RESULT, &Record::chain_validation_result);
  add(VM_SIGNATURE_CLAIMED_SIGNING_TIME, &Record::claimed_signing_time);
  add(VM_SIGNATURE_COVERAGE_ENDS_AT, &Record::coverage_ends_at);
  add(VM_SIGNATURE_HASH_ALGORITHM, &Record::hash_algorithm);
  add(VM_SIGNATURE_PROFILE, &Record::profile);
  add(VM_SIGNATURE_REASON, &Record::reason);
  add(VM_SIGNATURE_TYPE, &Record::signature_type);
  add(VM_SIGNATURE_SIGNER_CERT_INDEX, &Record::signer_cert_index);
  add(VM_SIGNATURE_TIMESTAMP_CERT_INDEX, &Record::timestamp_cert_index);
  add(VM_SIGNATURE_TIMESTAMPED, &Record::timestamped);
  add(VM_SIGNATURE_VALIDATED_SIGNING_TIME, &Record::validated_signing_time);
  add(VM_SIGNATURE_VALIDATION_RESULT, &Record::validation_result);
  add(VM_SIGNATURE_WIDGET_HEIGHT, &Record::widget_height);
  add(VM_SIGNATURE_WIDGET_OFFSET_X, &Record::widget_offset_x);
  add(VM_SIGNATURE_WIDGET_OFFSET_Y, &Record::widget_offset_y);
  add(VM_SIGNATURE_WIDGET_PAGES, &Record::widget_pages);
  add(VM_SIGNATURE_WIDGET_WIDTH, &Record::widget_width);
  // generate-members: end
  // Hosts that read the offset as the call's int answer keep it where it fits: an offset past
  // INT_MAX, which an int would wrap, answers 0 there and all its bits through the value.
  table.properties[count_number + 1 + VM_SIGNATURE_COVERAGE_ENDS_AT].get = [](PropertyCall& c) {
    const int64_t ends_at = Engine(c).records().signatures[c.index()].coverage_ends_at;
    c.Answer(ends_at <= INT_MAX ? static_cast<int>(ends_at) : 0);
    c.AnswerLong(ends_at);
    return Status::Ok();
  };
}

void AddFirewall(MemberTable& table, int base) {
  const auto firewall = [&](int offset, auto member) {
    table.properties[base + offset] = Field([member](Call c) -> auto& {
      return Engine(c).settings().network.connection.firewall.*member;
    });
  };
  // generate-members: begin Firewall
  firewall(VM_FIREWALL_AUTO_DETECT, &FirewallSettings::auto_detect);
  firewall(VM_FIREWALL_TYPE, &FirewallSettings::type);
  firewall(VM_FIREWALL_HOST, &FirewallSettings::host);
  firewall(VM_FIREWALL_PASSWORD, &FirewallSettings::password);
  firewall(VM_FIREWALL_PORT, &FirewallSettings::port);
  firewall(VM_FIREWALL_USER, &FirewallSettings::user);
  // generate-members: end
}

void AddProxy(MemberTable& table, int base) {
  const auto proxy = [&](int offset, auto member) {
    table.properties[base + offset] = Field([member](Call c) -> auto& {
      return Engine(c).settings().network.connection.proxy.*member;
    });
  };
  // generate-members: begin Proxy
  proxy(VM_PROXY_AUTH_SCHEME, &ProxySettings::auth_scheme);
  proxy(VM_PROXY_AUTO_DETECT, &ProxySettings::auto_detect);
  proxy(VM_PROXY_PASSWORD, &ProxySettings::password);
  proxy(VM_PROXY_PORT, &ProxySettings::port);
  proxy(VM_PROXY_SERVER, &ProxySettings::server);
  proxy(VM_PROXY_SSL, &ProxySettings::ssl);
  proxy(VM_PROXY_USER, &ProxySettings::user);
  // generate-members: end
}

// The certificate lists of the settings and of the open document.
auto& BlockedCerts(Call c) { return Engine(c).settings().validation.blocked_certs; }
auto& DocumentCerts(Call c) { return Engine(c).records().certificates; }
auto& KnownCerts(Call c) { return Engine(c).settings().validation.known_certs; }
auto& TrustedCerts(Call c) { return Engine(c).settings().validation.trusted_certs; }

void AddPermissions(MemberTable& table, int number) {
  table.properties[number] = Computed([](Call c) { return Engine(c).GetPermissions(); });
  table.properties[number].set = [](Call c) { return Engine(c).SetPermissions(c.Int()); };
}

Method Action(Status (PdfEngineBase::*action)()) {
  return {[action](MethodCall& c) { return (Engine(c).*action)(); }};
}

/// An event may ask about the open document, but cannot have one opened.
Status CheckMayAsk(const MethodCall& c) {
  return Engine(c).IsOpened() ? Status::Ok() : c.CheckNotNested();
}

Method Question(Status (PdfEngineBase::*question)(bool&)) {
  const auto run = [question](MethodCall& c) {
    VM_TRY(CheckMayAsk(c));
    bool answer = false;
    const Status status = (Engine(c).*question)(answer);
    c.Answer(answer);
    return status;
  };
  return {.run = run, .reentrant = true};
}

Method Lookup(Status (PdfEngineBase::*lookup)(int, std::string_view, ByteString&)) {
  const auto run = [lookup](MethodCall& c) {
    VM_TRY(CheckMayAsk(c));
    ByteString answer;
    const Status status = (Engine(c).*lookup)(c.Int(0), c.Text(1), answer);
    c.Answer(answer);
    return status;
  };
  return {.run = run, .argument_count = 2, .reentrant = true};
}

Method InterruptMethod() {
  return {.run = [](MethodCall& c) { return Engine(c).Interrupt(); }, .reentrant = true};
}

Method SaveAttachmentMethod() {
  return {[](MethodCall& c) { return Engine(c).SaveAttachment(c.Int(0), c.Text(1)); }, 2};
}

template <typename ConcreteEngine>
MemberTable NewTable(std::vector<Event> events) {
  return NewPdfTable([] { return std::make_unique<ConcreteEngine>(); }, std::move(events));
}

/// PDFSign and PDFVerify have the same events.
template <typename ConcreteEngine>
MemberTable NewSignatureTable() {
  return NewTable<ConcreteEngine>({Event::kChainCert, Event::kDocumentInfo, Event::kError,
                                   Event::kLog, Event::kPassword, Event::kRecipientInfo,
                                   Event::kSignatureInfo, Event::kSignatureProcessed,
                                   Event::kSslServerAuthentication, Event::kSslStatus});
}

// generate-members: begin PDFSign
// The properties of src/capi/members/pdf_sign.table.
void AddPDFSignProperties(MemberTable& table) {
  AddAttachments(table, VM_SIGN_ATTACHMENT_COUNT);
  AddCertificateList(table, VM_SIGN_BLOCKED_CERT_COUNT, Access::kWritable,
                     "Invalid BlockedCertIndex, (out of bounds).", BlockedCerts);
  AddCertificate(table, VM_SIGN_DECRYPTION_CERT, &EngineSettings::encryption,
                 &EncryptionSettings::decryption_cert);
  AddCertificateList(table, VM_SIGN_DOCUMENT_CERT_COUNT, Access::kReadOnly,
                     "Invalid DocumentCertIndex, (out of bounds).", DocumentCerts);
  AddFirewall(table, VM_SIGN_FIREWALL);
  AddInputAndOutput(table, VM_SIGN_INPUT_DATA, VM_SIGN_OUTPUT_DATA, true);
  AddCertificateList(table, VM_SIGN_KNOWN_CERT_COUNT, Access::kWritable,
                     "Invalid KnownCertIndex, (out of bounds).", KnownCerts);
  table.properties[VM_SIGN_OFFLINE_MODE] =
      SettingField(&EngineSettings::network, &NetworkSettings::offline_mode);
  AddProxy(table, VM_SIGN_PROXY);
  table.properties[VM_SIGN_REVOCATION_CHECK] =
      SettingField(&EngineSettings::validation, &TrustSettings::revocation_check);
  table.properties[VM_SIGN_AUTHOR_NAME] =
      SettingField(&EngineSettings::signing, &SigningSettings::author_name);
  table.properties[VM_SIGN_CLAIMED_SIGNING_TIME] =
      SettingField(&EngineSettings::signing, &SigningSettings::claimed_signing_time);
  table.properties[VM_SIGN_SIGNATURE_FIELD] =
      SettingField(&EngineSettings::signing, &SigningSettings::field);
  table.properties[VM_SIGN_HASH_ALGORITHM] =
      SettingField(&EngineSettings::signing, &SigningSettings::hash_algorithm);
  table.properties[VM_SIGN_SIGNATURE_PROFILE] =
      SettingField(&EngineSettings::signing, &SigningSettings::profile);
  table.properties[VM_SIGN_REASON] =
      SettingField(&EngineSettings::signing, &SigningSettings::reason);
  AddSignatures(table, VM_SIGN_SIGNATURE_COUNT);
  table.properties[VM_SIGN_SIGNATURE_TYPE] =
      SettingField(&EngineSettings::signing, &SigningSettings::type);
  table.properties[VM_SIGN_WIDGET_HEIGHT] =
      SettingField(&EngineSettings::widget, &WidgetSettings::height);
  table.properties[VM_SIGN_WIDGET_OFFSET_X] =
      SettingField(&EngineSettings::widget, &WidgetSettings::offset_x);
  table.properties[VM_SIGN_WIDGET_OFFSET_Y] =
      SettingField(&EngineSettings::widget, &WidgetSettings::offset_y);
  table.properties[VM_SIGN_WIDGET_PAGES] =
      SettingField(&EngineSettings::widget, &WidgetSettings::pages);
  table.properties[VM_SIGN_WIDGET_WIDTH] =
      SettingField(&EngineSettings::widget, &WidgetSettings::width);
  AddCertificate(table, VM_SIGN_SIGNING_CERT, &EngineSettings::signing,
                 &SigningSettings::signing_cert);
  table.properties[VM_SIGN_TIMESTAMP_SERVER] =
      SettingField(&EngineSettings::timestamp, &TimestampSettings::server);
  AddCertificateList(table, VM_SIGN_TRUSTED_CERT_COUNT, Access::kWritable,
                     "Invalid TrustedCertIndex, (out of bounds).", TrustedCerts);
  table.properties[VM_SIGN_TRUSTED_LISTS] =
      SettingField(&EngineSettings::validation, &TrustSettings::trusted_lists);
  table.properties[VM_SIGN_TRUST_SOURCES] =
      SettingField(&EngineSettings::validation, &TrustSettings::trust_sources);
  table.properties[VM_SIGN_VALIDATION_FLAGS] =
      SettingField(&EngineSettings::validation, &TrustSettings::flags);
  table.properties[VM_SIGN_VALIDATION_POLICY] =
      SettingField(&EngineSettings::validation, &TrustSettings::policy);
  table.properties[VM_SIGN_VALIDATION_TIME] =
      SettingField(&EngineSettings::validation, &TrustSettings::time);
}
// generate-members: end

// generate-members: begin PDFVerify
// The properties of src/capi/members/pdf_verify.table.
void AddPDFVerifyProperties(MemberTable& table) {
  AddAttachments(table, VM_VERIFY_ATTACHMENT_COUNT);
  AddCertificateList(table, VM_VERIFY_BLOCKED_CERT_COUNT, Access::kWritable,
                     "Invalid BlockedCertIndex, (out of bounds).", BlockedCerts);
  AddCertificate(table, VM_VERIFY_DECRYPTION_CERT, &EngineSettings::encryption,
                 &EncryptionSettings::decryption_cert);
  AddCertificateList(table, VM_VERIFY_DOCUMENT_CERT_COUNT, Access::kReadOnly,
                     "Invalid DocumentCertIndex, (out of bounds).", DocumentCerts);
  AddFirewall(table, VM_VERIFY_FIREWALL);
  AddInputAndOutput(table, VM_VERIFY_INPUT_DATA, VM_VERIFY_OUTPUT_DATA, true);
  AddCertificateList(table, VM_VERIFY_KNOWN_CERT_COUNT, Access::kWritable,
                     "Invalid KnownCertIndex, (out of bounds).", KnownCerts);
  table.properties[VM_VERIFY_OFFLINE_MODE] =
      SettingField(&EngineSettings::network, &NetworkSettings::offline_mode);
  AddProxy(table, VM_VERIFY_PROXY);
  table.properties[VM_VERIFY_REVOCATION_CHECK] =
      SettingField(&EngineSettings::validation, &TrustSettings::revocation_check);
  AddSignatures(table, VM_VERIFY_SIGNATURE_COUNT);
  AddCertificateList(table, VM_VERIFY_TRUSTED_CERT_COUNT, Access::kWritable,
                     "Invalid TrustedCertIndex, (out of bounds).", TrustedCerts);
  table.properties[VM_VERIFY_TRUSTED_LISTS] =
      SettingField(&EngineSettings::validation, &TrustSettings::trusted_lists);
  table.properties[VM_VERIFY_TRUST_SOURCES] =
      SettingField(&EngineSettings::validation, &TrustSettings::trust_sources);
  table.properties[VM_VERIFY_VALIDATION_FLAGS] =
      SettingField(&EngineSettings::validation, &TrustSettings::flags);
  table.properties[VM_VERIFY_VALIDATION_POLICY] =
      SettingField(&EngineSettings::validation, &TrustSettings::policy);
  table.properties[VM_VERIFY_VALIDATION_TIME] =
      SettingField(&EngineSettings::validation, &TrustSettings::time);
}
// generate-members: end

// generate-members: begin PDFEncrypt
// The properties of src/capi/members/pdf_encrypt.table.
void AddPDFEncryptProperties(MemberTable& table) {
  table.properties[VM_ENCRYPT_ALGORITHM] =
      SettingField(&EngineSettings::encryption, &EncryptionSettings::algorithm);
  AddCertificate(table, VM_ENCRYPT_ENCRYPTION_CERT, &EngineSettings::encryption,
                 &EncryptionSettings::encryption_cert);
  table.properties[VM_ENCRYPT_ENCRYPT_METADATA] =
      SettingField(&EngineSettings::encryption, &EncryptionSettings::encrypt_metadata);
  AddInputAndOutput(table, VM_ENCRYPT_INPUT_DATA, VM_ENCRYPT_OUTPUT_DATA, true);
  AddPermissions(table, VM_ENCRYPT_PERMISSIONS);
}
// generate-members: end

// generate-members: begin PDFDecrypt
// The properties of src/capi/members/pdf_decrypt.table.
void AddPDFDecryptProperties(MemberTable& table) {
  AddCertificate(table, VM_DECRYPT_DECRYPTION_CERT, &EngineSettings::encryption,
                 &EncryptionSettings::decryption_cert);
  AddInputAndOutput(table, VM_DECRYPT_INPUT_DATA, VM_DECRYPT_OUTPUT_DATA, true);
}
// generate-members: end

MemberTable BuildSignTable() {
  MemberTable table = NewSignatureTable<PdfSignEngine>();
  AddPDFSignProperties(table);
  table.methods = {
      {VM_SIGN_DO_ADD_ATTACHMENT,
       {[](MethodCall& c) { return Engine(c).AddAttachment(c.Text(0), c.Text(1)); }, 2}},
      {VM_SIGN_DO_ADD_TIMESTAMP, Action(&PdfEngineBase::AddTimestamp)},
      {VM_SIGN_DO_CLOSE, Action(&PdfEngineBase::Close)},
      {VM_SIGN_DO_CONFIG, ConfigMethod()},
      {VM_SIGN_DO_ENCRYPTED, Question(&PdfEngineBase::IsEncrypted)},
      {VM_SIGN_DO_GET_PAGE_PROPERTY, Lookup(&PdfEngineBase::GetPageProperty)},
      {VM_SIGN_DO_GET_WIDGET_PROPERTY, Lookup(&PdfEngineBase::GetWidgetProperty)},
      {VM_SIGN_DO_INTERRUPT, InterruptMethod()},
      {VM_SIGN_DO_OPEN, Action(&PdfEngineBase::Open)},
      {VM_SIGN_DO_REMOVE_ATTACHMENT,
       {[](MethodCall& c) { return Engine(c).RemoveAttachment(c.Int(0)); }, 1}},
      {VM_SIGN_DO_RESET, ResetMethod()},
      {VM_SIGN_DO_SAVE_ATTACHMENT, SaveAttachmentMethod()},
      {VM_SIGN_DO_SET_INPUT_STREAM, StreamSetter(&IoSettings::input_stream)},
      {VM_SIGN_DO_SET_OUTPUT_STREAM, StreamSetter(&IoSettings::output_stream)},
      {VM_SIGN_DO_SET_WIDGET_PROPERTY,
       {[](MethodCall& c) { return Engine(c).SetWidgetProperty(c.Text(0), c.Text(1)); }, 2, true}},
      {VM_SIGN_DO_SIGN, Action(&PdfEngineBase::Sign)},
      {VM_SIGN_DO_SIGNED, Question(&PdfEngineBase::IsSigned)},
      {VM_SIGN_DO_UPDATE, Action(&PdfEngineBase::Update)},
  };
  return table;
}

MemberTable BuildVerifyTable() {
  MemberTable table = NewSignatureTable<PdfVerifyEngine>();
  AddPDFVerifyProperties(table);
  table.methods = {
      {VM_VERIFY_DO_CLOSE, Action(&PdfEngineBase::Close)},
      {VM_VERIFY_DO_CONFIG, ConfigMethod()},
      {VM_VERIFY_DO_ENCRYPTED, Question(&PdfEngineBase::IsEncrypted)},
      {VM_VERIFY_DO_GET_PAGE_PROPERTY, Lookup(&PdfEngineBase::GetPageProperty)},
      {VM_VERIFY_DO_GET_SIGNED_VERSION,
       {[](MethodCall& c) { return Engine(c).GetSignedVersion(c.Int(0)); }, 1}},
      {VM_VERIFY_DO_INTERRUPT, InterruptMethod()},
      {VM_VERIFY_DO_OPEN, Action(&PdfEngineBase::Open)},
      {VM_VERIFY_DO_RESET, ResetMethod()},
      {VM_VERIFY_DO_SAVE_ATTACHMENT, SaveAttachmentMethod()},
      {VM_VERIFY_DO_SET_INPUT_STREAM, StreamSetter(&IoSettings::input_stream)},
      {VM_VERIFY_DO_SET_OUTPUT_STREAM, StreamSetter(&IoSettings::output_stream)},
      {VM_VERIFY_DO_SIGNED, Question(&PdfEngineBase::IsSigned)},
      {VM_VERIFY_DO_UNSIGN,
       {[](MethodCall& c) { return Engine(c).Unsign(c.Int(0), c.Int(1)); }, 2}},
      {VM_VERIFY_DO_VERIFY, Action(&PdfEngineBase::Verify)},
  };
  return table;
}

/// PDFEncrypt and PDFDecrypt have the same methods under the same numbers, but for one.
template <typename ConcreteEngine>
MemberTable NewCryptTable(Status (PdfEngineBase::*action)()) {
  MemberTable table = NewTable<ConcreteEngine>(
      {Event::kError, Event::kLog, Event::kPassword, Event::kRecipientInfo});
  table.methods = {
      {VM_ENCRYPT_DO_CLOSE, Action(&PdfEngineBase::Close)},
      {VM_ENCRYPT_DO_CONFIG, ConfigMethod()},
      {VM_ENCRYPT_DO_ENCRYPT, Action(action)},
      {VM_ENCRYPT_DO_ENCRYPTED, Question(&PdfEngineBase::IsEncrypted)},
      {VM_ENCRYPT_DO_OPEN, Action(&PdfEngineBase::Open)},
      {VM_ENCRYPT_DO_RESET, ResetMethod()},
      {VM_ENCRYPT_DO_SET_INPUT_STREAM, StreamSetter(&IoSettings::input_stream)},
      {VM_ENCRYPT_DO_SET_OUTPUT_STREAM, StreamSetter(&IoSettings::output_stream)},
  };
  return table;
}

MemberTable BuildEncryptTable() {
  MemberTable table = NewCryptTable<PdfEncryptEngine>(&PdfEngineBase::Encrypt);
  AddPDFEncryptProperties(table);
  return table;
}

MemberTable BuildDecryptTable() {
  MemberTable table = NewCryptTable<PdfDecryptEngine>(&PdfEngineBase::Decrypt);
  AddPDFDecryptProperties(table);
  return table;
}

template <MemberTable (*kBuild)()>
const MemberTable& BuiltOnce() {
  static const MemberTable table = kBuild();
  return table;
}

}  // namespace

MemberTable NewPdfTable(std::function<std::unique_ptr<ConfigurableObject>()> create_engine,
                        std::vector<Event> events) {
  return {.create_engine = std::move(create_engine),
          .events = std::move(events),
          .before_method = [](ConfigurableObject& engine) {
            static_cast<PdfEngineBase&>(engine).StartMethod();
          }};
}

Method StreamSetter(DataStream* IoSettings::*stream) {
  const auto run = [stream](MethodCall& c) {
    Engine(c).settings().document.*stream = c.Stream(0);
    return Status::Ok();
  };
  return {.run = run, .argument_count = 1, .reentrant = true};
}

Method ResetMethod() {
  return {[](MethodCall& c) {
    Engine(c).Reset();
    return Status::Ok();
  }};
}

Method EncryptedMethod() {
  const auto run = [](MethodCall& c) {
    bool encrypted = false;
    const Status status = Engine(c).IsEncrypted(encrypted);
    c.Answer(encrypted);
    return status;
  };
  return {.run = run, .reentrant = true};
}

Method PagePropertyMethod() {
  const auto run = [](MethodCall& c) {
    ByteString answer;
    const Status status = Engine(c).GetPageProperty(c.Int(0), c.Text(1), answer);
    c.Answer(answer);
    return status;
  };
  return {.run = run, .argument_count = 2};
}

void AddInputAndOutput(MemberTable& table, int input_base, int output_base, bool with_password) {
  table.properties[input_base] =
      Field([](Call c) -> const ByteString& { return *Engine(c).settings().document.input_data; });
  table.properties[input_base].set = [](Call c) {
    Engine(c).settings().document.input_data = std::make_shared<ByteString>(c.Bytes());
    return Status::Ok();
  };
  table.properties[input_base + 1] =
      SettingField(&EngineSettings::document, &IoSettings::input_file);
  table.properties[output_base] =
      Field([](Call c) -> const ByteString& { return Engine(c).settings().document.output_data; });
  table.properties[output_base + 1] =
      SettingField(&EngineSettings::document, &IoSettings::output_file);
  table.properties[output_base + 2] =
      SettingField(&EngineSettings::document, &IoSettings::overwrite);
  if (with_password) {
    table.properties[output_base + 3] =
        SettingField(&EngineSettings::encryption, &EncryptionSettings::password);
  }
  table.properties[input_base].is_bytes = table.properties[output_base].is_bytes = true;
}

void AddAttachmentFields(MemberTable& table, int count_number) {
  AddAttachments(table, count_number);
}

const MemberTable& PdfSignMembers() { return BuiltOnce<BuildSignTable>(); }
const MemberTable& PdfVerifyMembers() { return BuiltOnce<BuildVerifyTable>(); }
const MemberTable& PdfEncryptMembers() { return BuiltOnce<BuildEncryptTable>(); }
const MemberTable& PdfDecryptMembers() { return BuiltOnce<BuildDecryptTable>(); }

}  // namespace vellumark
