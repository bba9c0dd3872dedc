#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/date_time.h"
#include "validation/revocation_data.h"
#include "x509/certificate.h"

namespace vellumark {

/// A CRL (RFC 5280 section 5). Its views point into `encoded`, so it is shared and never copied.
class CertificateRevocationList {
 public:
  struct Entry {
    /// The revocation date with a four-digit year, as it is written otherwise.
    ByteString GetFullDate() const;

    /// Without leading zero bytes.
    std::string_view serial;
    /// The content and the tag of the UTCTime or GeneralizedTime.
    std::string_view date;
    uint8_t date_tag = 0;
  };

  CertificateRevocationList() = default;
  CertificateRevocationList(const CertificateRevocationList&) = delete;
  CertificateRevocationList& operator=(const CertificateRevocationList&) = delete;

  static Status Parse(ByteString der, SharedCrl& out);

  bool IsSignedBy(const X509Certificate& signer) const;
  /// The entry with the serial number of the certificate, if there is one.
  std::optional<Entry> Find(const X509Certificate& certificate) const;
  /// Whether the certificate would be listed here if it were revoked, as far as the extensions
  /// tell: false for a delta CRL, and for a CRL of other distribution points or of the other kind
  /// of certificate.
  bool Covers(const X509Certificate& certificate) const;
  bool IsStaleAt(DateTime moment) const { return next_update && *next_update < moment; }
  /// Why the CRL proves nothing whatever it lists, or "": RFC 5280 section 5.2.3 makes the
  /// CRLNumber mandatory and not critical, and an extension that this reader does not process
  /// must not be critical (sections 5.2 and 5.3). A CRL of a key without cRLSign is refused by
  /// section 6.3.3 (f).
  std::string_view FindFault(const X509Certificate& signer) const;
  /// RFC 5280 sections 4.2.1.3 and 6.3.3 (f): a keyUsage, if the signer has one, allows cRLSign.
  static bool MaySignCrls(const X509Certificate& signer);

  ByteString encoded;
  /// 1 for version 2.
  int version = 0;
  ByteString issuer;
  DateTime this_update;
  std::optional<DateTime> next_update;

 private:
  Status ReadTbs();
  Status ReadEntries(DerFields& fields);
  Status ReadEntryExtensions(DerFields& item);
  Status ReadExtensions(DerFields& fields);
  Status ReadIssuingDistributionPoint(std::string_view extension_value);

  /// An entry by where its parts lie in `encoded`: a CRL of a million entries is held in some
  /// twelve bytes an entry beside its own bytes (RFC 5280 limits a serial to 20 octets).
  struct PackedEntry {
    uint32_t serial_offset;
    uint32_t date_offset;
    uint8_t serial_size;
    uint8_t date_size;
    uint8_t date_tag;
  };
  std::string_view SerialOf(const PackedEntry& entry) const {
    return encoded.view().substr(entry.serial_offset, entry.serial_size);
  }
  Entry Unpack(const PackedEntry& entry) const;

  std::string_view tbs_;
  AlgorithmIdentifier signature_algorithm_;
  ByteString signature_;
  /// Ordered by serial.
  std::vector<PackedEntry> entries_;

  bool has_number_ = false;
  bool has_critical_number_ = false;
  /// The first critical extension that nothing here processes.
  ByteString unprocessed_critical_;
  bool is_delta_ = false;
  bool excludes_cas_ = false;
  bool excludes_end_entities_ = false;
  /// Each GeneralName as DER.
  StringArray point_names_;
};

}  // namespace vellumark
