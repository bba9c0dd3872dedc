/*
 * Turns the XML of an ETSI trusted list into a TrustedList and answers questions about it
 * afterwards. Parse settles the signature first and only then lets ListReader walk the tree: the
 * scheme's fields and pointers, then the services, provider by provider. Meets, IsExpired and
 * IsListOfLists work from the stored texts alone, so they can be asked again when the XML is long
 * gone.
 */
#include "validation/trusted_lists/trusted_list.h"

#include "core/date_time.h"
#include "validation/trusted_lists/xml_signature.h"

namespace vellumark {
namespace {

constexpr std::string_view kListTypePrefix = "http://uri.etsi.org/TrstSvc/TrustedList/TSLType/";
constexpr std::string_view kQualifierPrefix = "http://uri.etsi.org/TrstSvc/TrustedList/SvcInfoExt/";

// Empty items are left out, so the joined text has no empty fields: "a", "" and "b" give "a;b".
void AppendItem(ByteString& list, std::string_view item) {
  if (item.empty()) return;
  if (!list.empty()) list.AppendChar(';');
  list.Append(item);
}

ServiceQualification::Assert ReadAssert(std::string_view text) {
  using enum ServiceQualification::Assert;
  if (text == "all") return kAll;
  if (text == "atLeastOne") return kAtLeastOne;
  return text == "none" ? kNone : kUnknown;
}

ServiceQualification ReadQualification(XmlNodeRef element) {
  ServiceQualification out;
  for (const XmlNodeRef qualifier : element.GetChild("Qualifiers").children()) {
    std::string_view uri = qualifier.GetAttribute("uri");
    // A URI without the prefix is kept whole; ".../SvcInfoExt/QCWithSSCD" becomes "QCWithSSCD".
    if (uri.starts_with(kQualifierPrefix)) uri.remove_prefix(kQualifierPrefix.size());
    AppendItem(out.qualifiers, uri);
  }
  const XmlNodeRef criteria = element.GetChild("CriteriaList");
  out.criteria_assert = ReadAssert(criteria.GetAttribute("assert"));
  for (const XmlNodeRef bit : criteria.GetChild("KeyUsage").children()) {
    if (bit.GetText() == "true") AppendItem(out.key_usage, bit.GetAttribute("name"));
  }
  for (const XmlNodeRef policy : criteria.GetChild("PolicySet").children()) {
    AppendItem(out.policies, policy.GetChild("Identifier").GetText());
  }
  return out;
}

TrustedListPointer ReadPointer(XmlNodeRef element) {
  TrustedListPointer out;
  out.location = element.GetChild("TSLLocation").GetText();
  // The two values may sit in different children, so the walk covers them all and keeps the first
  // non-empty one of each kind.
  for (const XmlNodeRef item : element.GetChild("AdditionalInformation").children()) {
    if (out.mime_type.empty()) out.mime_type = item.GetChild("MimeType").GetText();
    if (out.territory.empty()) out.territory = item.GetChild("SchemeTerritory").GetText();
  }
  for (const XmlNodeRef identity : element.GetChild("ServiceDigitalIdentities").children()) {
    AppendXmlCertificates(identity, out.signers);
  }
  return out;
}

/// Reads the parts of a list that have mandatory elements.
class ListReader : public OwnedObject {
 public:
  using OwnedObject::OwnedObject;

  // Fills `list` as it goes, so after a failure the list holds whatever was read up to then.
  Status Read(XmlNodeRef root, TrustedList& list) const {
    if (!root.HasName("TrustServiceStatusList")) {
      return SetError(error::kXmlWrongTopElement, "The document is not a TrustServiceStatusList.");
    }
    VM_TRY(Require(root, "SchemeInformation"));
    VM_TRY(ReadScheme(root.GetChild("SchemeInformation"), list));
    for (const XmlNodeRef provider : root.GetChild("TrustServiceProviderList").children()) {
      VM_TRY(Require(provider, "TSPServices"));
      for (const XmlNodeRef service : provider.GetChild("TSPServices").children()) {
        const XmlNodeRef information = service.GetChild("ServiceInformation");
        // The entry is added only once the information is known to exist, so a service without it
        // leaves no blank one behind.
        if (information) VM_TRY(ReadService(information, list.services.emplace_back()));
      }
    }
    return Status::Ok();
  }

 private:
  Status Require(XmlNodeRef parent, std::string_view name) const {
    if (parent.HasChild(name)) return Status::Ok();
    return SetError(error::kXmlNoSuchChild, Concat(parent.GetLocalName(), " has no ", name, '.'));
  }

  Status ReadScheme(XmlNodeRef scheme, TrustedList& list) const {
    VM_TRY(Require(scheme, "TSLType"));
    list.type = scheme.GetChild("TSLType").GetText();
    list.territory = scheme.GetChild("SchemeTerritory").GetText();
    list.issue_date = scheme.GetChild("ListIssueDateTime").GetText();
    list.next_update = scheme.FindPath("NextUpdate/dateTime").GetText();
    // A URL set by AddList before parsing must win, because held lists are looked up by the URL
    // they were asked for, which may differ from the one in the document.
    if (list.url.empty()) list.url = scheme.FindPath("DistributionPoints/URI").GetText();
    for (const XmlNodeRef pointer : scheme.GetChild("PointersToOtherTSL").children()) {
      list.pointers.push_back(ReadPointer(pointer));
    }
    return Status::Ok();
  }

  Status ReadService(XmlNodeRef information, TrustedListService& service) const {
    for (const char* name : {"ServiceTypeIdentifier", "ServiceStatus", "ServiceDigitalIdentity"}) {
      VM_TRY(Require(information, name));
    }
    service.type = information.GetChild("ServiceTypeIdentifier").GetText();
    service.status = information.GetChild("ServiceStatus").GetText();
    for (const XmlNodeRef id : information.GetChild("ServiceDigitalIdentity").children()) {
      const std::string_view base64 = id.GetChild("X509Certificate").GetText();
      // An identity can also be given by a name or a key identifier; such entries add nothing.
      if (base64.empty()) continue;
      service.certificates.Append(
          Concat("-----BEGIN CERTIFICATE-----\r\n", base64, "\r\n-----END CERTIFICATE-----"));
    }
    const XmlNodeRef extensions = information.GetChild("ServiceInformationExtensions");
    for (const XmlNodeRef extension : extensions.children()) {
      const XmlNodeRef qualifications = extension.GetChild("Qualifications");
      // Where several extensions have Qualifications, the last one's elements remain; an extension
      // without them leaves the array as it is.
      if (qualifications) service.qualifications.clear();
      for (const XmlNodeRef element : qualifications.children()) {
        service.qualifications.push_back(ReadQualification(element));
      }
    }
    return Status::Ok();
  }
};

}  // namespace

// A signature that is present goes to verification even when none is asked for, and when one is
// asked for, an unsigned document takes that path too instead of being read as it is. Non-null
// `signers` count as asking, even if the array is empty.
Status TrustedList::Parse(std::string_view xml, SignatureRequirement requirement,
                          ConfigurableObject* owner) {
  XmlParserComponent source;
  VM_TRY(ParseXmlDocument(xml, source, owner));
  const XmlNodeRef root = source.parser().root();
  if (!root.HasChild("Signature") && !requirement.required && !requirement.signers) {
    return ListReader(owner).Read(root, *this);
  }

  SignedXml verified;
  VM_TRY(VerifyEnvelopedSignature(source.parser(), requirement.signers, requirement.signers_name,
                                  verified, owner));
  signer = verified.signer;
  // The fields are read from a second parse, of the content that the verification hands back.
  // Reading `source` instead could let in elements that the signature does not cover.
  XmlParserComponent content;
  VM_TRY(ParseXmlDocument(verified.content, content, owner));
  return ListReader(owner).Read(content.parser().root(), *this);
}

// Applies terms to a list parsed earlier by comparing the stored signer, without verifying again.
// With signers {A, B}, a list signed by A passes and one signed by C does not; an empty array lets
// none pass.
bool TrustedList::Meets(SignatureRequirement requirement) const {
  if (signer.empty()) return !requirement.required && !requirement.signers;
  return !requirement.signers || requirement.signers->Find(signer) >= 0;
}

bool TrustedList::IsExpired(TrustedListEvents& events) const {
  if (next_update.empty()) return false;
  static constexpr std::string_view kPatterns[] = {"yyyy-MM-ddTHH:mm:ssZ",
                                                   "yyyy-MM-ddTHH:mm:ss.fffZ"};
  std::optional<DateTime> time = DateTime::ParseWithFormats(next_update, kPatterns);
  if (!time) time = DateTime::ParseKnownFormats(next_update);
  if (time && time->millis != 0) return *time < DateTime::Now();
  // The answer is dropped, since a bool cannot carry a request to stop. Returning true makes
  // CollectCertificates pass over the list.
  events.FireError(Concat("Failed to parse TSL NextUpdate date time ", next_update)).Ignore();
  return true;
}

bool TrustedList::IsListOfLists() const {
  // Between the two stands "EU" or the code of another community of states.
  constexpr std::string_view kSuffix = "listofthelists";
  // The exact length leaves two characters between prefix and suffix: 48 + 2 + 14 = 64. A type
  // ending in "/EUlistofthelists" fits; one ending in "/EUgeneric" has 57 and does not.
  return type.size() == kListTypePrefix.size() + 2 + kSuffix.size() &&
         type.StartsWith(kListTypePrefix) && type.EndsWith(kSuffix);
}

ByteString TrustedList::Dump() const {
  return Concat("TSL URL: ", url, "\tType: ", type, "\tCountry: ", territory,
                "\tListIssueDateTime: ", issue_date, "\tNextUpdate: ", next_update,
                "\tPointersToOtherTSL count: ", pointers.size(),
                "\tCertInfo count: ", services.size());
}

}  // namespace vellumark
