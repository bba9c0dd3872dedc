#pragma once

#include <cstdint>
#include <string_view>

#include "x509/certificate.h"

namespace vellumark {

/// The nameConstraints of one CA certificate (RFC 5280 section 4.2.1.10) and the names of a
/// certificate that they restrict. Names are compared as RFC 5280 section 7 says: directory names
/// by RDNs from the first, host names by whole labels in any case, IP addresses under a mask.
class NameConstraints {
 public:
  /// One name of a certificate, or the base of a subtree: the GeneralName tag number and the
  /// content octets (for a directory name, the encoded Name).
  struct Name {
    GeneralNameKind kind = GeneralNameKind::kOtherName;
    std::string_view value;
  };

  /// Reads the extension's value, which `der` must outlive. kDerMalformed for anything that is not
  /// a NameConstraints as the profile allows it: an empty one, a subtree with a minimum other
  /// than 0 or with a maximum, an IP constraint that is not an address and a mask.
  Status Parse(std::string_view der);

  /// Whether there are subtrees of the name's form that this class cannot compare (otherName,
  /// x400Address, ediPartyName, registeredID).
  bool CannotCheck(const Name& name) const {
    return (unsupported_forms_ >> static_cast<int>(name.kind)) & 1;
  }
  size_t size() const { return permitted_.size() + excluded_.size(); }

  /// Whether the name lies in a permitted subtree of its form, if there are any of that form, and
  /// in no excluded one. Under subtrees of its form, a name must be well formed.
  bool Allows(const Name& name) const;
  /// A host name (a wildcard as its first label included), a mailbox, or a URI with a host that
  /// is one; names of other forms are read as they come.
  static bool IsWellFormed(const Name& name);

  /// The subject, unless it is empty, each subject alternative name, and the emailAddress
  /// attributes of the subject when there is no subjectAltName. kDerMalformed for names that do
  /// not parse.
  static Status NamesOf(const X509Certificate& certificate, ObjectArray<Name>& names);
  /// One encoded GeneralName of a certificate; kDerMalformed when it is not one.
  static Status ReadName(std::string_view encoded, Name& out);

 private:
  ObjectArray<Name> permitted_;
  ObjectArray<Name> excluded_;
  /// Bit n for GeneralName form n.
  uint32_t unsupported_forms_ = 0;
};

}  // namespace vellumark
