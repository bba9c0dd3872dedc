#pragma once

#include <string_view>

#include "core/containers.h"
#include "core/string_list.h"

namespace vellumark {

class ConfigurableObject;

/// Where work on trusted lists reports. An answer other than 0 asks it to stop.
class TrustedListEvents {
 public:
  /// Level 1 is for the main steps, 2 for details.
  virtual Status Log(int level, std::string_view text) = 0;
  virtual Status FireError(std::string_view text) = 0;

 protected:
  ~TrustedListEvents() = default;
};

/// An entry of a list of lists.
struct TrustedListPointer {
  ByteString location;
  ByteString mime_type;
  ByteString territory;
  /// The DER of the certificates that may sign the list at `location`.
  StringArray signers;

  friend bool operator==(const TrustedListPointer&, const TrustedListPointer&) = default;
};

/// A QualificationElement (ETSI TS 119 612 section 5.5.9.2). The texts are lists joined by ";".
struct ServiceQualification {
  enum class Assert { kUnknown = 0, kAll = 1, kAtLeastOne = 2, kNone = 3 };

  /// Those of the standard without their common prefix, such as "QCWithSSCD".
  ByteString qualifiers;
  Assert criteria_assert = Assert::kUnknown;
  ByteString key_usage;
  ByteString policies;

  friend bool operator==(const ServiceQualification&, const ServiceQualification&) = default;
};

/// The present state of a service; its history is not read.
struct TrustedListService {
  ByteString type;
  ByteString status;
  /// PEM, without a final line end.
  StringArray certificates;
  ObjectArray<ServiceQualification> qualifications;

  friend bool operator==(const TrustedListService&, const TrustedListService&) = default;
};

/// What is asked of a list's signature. One that is present must verify in any case; without
/// `signers`, against the certificate that it carries, which shows only that the list is intact.
struct SignatureRequirement {
  bool required = false;
  /// When not null, the signature is required and must be by one of these (DER).
  const StringArray* signers = nullptr;
  /// Who `signers` are, for the text of a refusal.
  std::string_view signers_name = "an accepted certificate";
};

/// A TrustServiceStatusList of ETSI TS 119 612: a national list of services, or a list of lists.
struct TrustedList {
  /// Fills a new list, from the signed form of the document if it has one. `url` is written only
  /// when it is empty. A failure leaves its text on `owner`, which may be null.
  Status Parse(std::string_view xml, SignatureRequirement requirement, ConfigurableObject* owner);

  bool Meets(SignatureRequirement requirement) const;
  /// Never without a NextUpdate; always, after a report to `events`, with an unreadable one.
  bool IsExpired(TrustedListEvents& events) const;
  bool IsListOfLists() const;
  /// One line for the log.
  ByteString Dump() const;

  friend bool operator==(const TrustedList&, const TrustedList&) = default;

  /// Where the list came from, or else its first distribution point.
  ByteString url;
  ByteString territory;
  ByteString type;
  ByteString issue_date;
  ByteString next_update;
  /// The DER of the certificate that signed the list; empty for an unsigned one.
  ByteString signer;
  ObjectArray<TrustedListPointer> pointers;
  ObjectArray<TrustedListService> services;
};

}  // namespace vellumark
