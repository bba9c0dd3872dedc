#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/date_time.h"
#include "validation/revocation_data.h"
#include "x509/certificate.h"
#include "x509/distinguished_name.h"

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

  /// The reasons of ReasonFlags (RFC 5280 section 4.2.1.13), bit n of the BIT STRING as 1 << n:
  /// keyCompromise (1) to aACompromise (8). Bit 0 is unused.
  static constexpr uint16_t kAllReasons = 0x1FE;

  /// When a CRL is asked about a certificate: the validation moment, and the present for data that
  /// claims to be made later than both.
  struct Moment {
    DateTime moment;
    DateTime now;
    int grace_seconds = 0;
  };

  /// What the CRL tells of a certificate, in the order of RFC 5280 section 6.3.3: the first kind
  /// that holds. The validator and the direct check of a certificate both ask through Read, and
  /// differ only in what they say of the answer.
  struct Reading {
    enum Kind {
      /// There is no certificate to check the CRL with.
      kNoIssuer,
      /// (b)(1): the CRL is named for another issuer than the certificate's.
      kOtherIssuer,
      /// (b)(1): an indirect CRL of the cRLIssuer that the certificate's point names (section
      /// 4.2.1.13), read without a validated certificate of that issuer.
      kOfCrlIssuer,
      /// (g): the issuer's key did not sign it.
      kBadSignature,
      /// It proves nothing whatever it lists: `fault` says why.
      kUnusable,
      /// (i): the certificate was revoked at or before the moment.
      kListed,
      /// The revocation date of the certificate's entry does not read.
      kBadDate,
      /// Not current at the moment (nextUpdate before it), or made later than the moment and now.
      kStale,
      /// (b)(2) and (d): the CRL covers the certificate for no reason.
      kOutOfScope,
      /// Current, covering the certificate for `reasons`, and not listing it by the moment.
      kClean,
    };
    Kind kind = kNoIssuer;
    std::string_view fault;
    /// The certificate's entry, also when its revocation date lies after the moment.
    std::optional<Entry> entry;
    DateTime revoked_at;
    uint16_t reasons = 0;
  };
  /// `signer` is the certificate's issuer, or the certificate itself when it is self-signed; `url`
  /// the distribution point the CRL came from, empty for one at hand. `verified` skips the
  /// signature, which was checked when the CRL was cached. `crl_issuer` is the certificate of the
  /// cRLIssuer that the certificate's point names, which the caller has validated (section 6.3.3
  /// (f)); it signs an indirect CRL of that issuer in place of `signer`.
  Reading Read(const X509Certificate& certificate, const X509Certificate* signer,
               std::string_view url, const Moment& at, bool verified = false,
               const X509Certificate* crl_issuer = nullptr) const;

  CertificateRevocationList() = default;
  CertificateRevocationList(const CertificateRevocationList&) = delete;
  CertificateRevocationList& operator=(const CertificateRevocationList&) = delete;

  static Status Parse(ByteString der, SharedCrl& out);

  bool IsSignedBy(const X509Certificate& signer) const;
  /// The entry with the serial number of the certificate and of its issuer, if there is one. An
  /// entry of an indirect CRL is of the issuer that its certificateIssuer names, or that of the
  /// entry before it, and at first of the CRL's issuer (RFC 5280 section 5.3.3). An entry whose
  /// reason is removeFromCRL lists no one.
  std::optional<Entry> Find(const X509Certificate& certificate) const;
  /// The reasons for which the certificate would be listed here if it were revoked, as far as the
  /// extensions tell (RFC 5280 sections 5.2.5 and 6.3.3 (b)(2), (d)): none for a delta CRL and for
  /// a CRL of other distribution points or of the other kind of certificate; else those of its
  /// onlySomeReasons, or all, that the certificate's points which it answers for (the one at `url`
  /// when it names none, all for an empty `url`) ask of it.
  uint16_t CoveredReasons(const X509Certificate& certificate, std::string_view url = {}) const;
  bool Covers(const X509Certificate& certificate) const { return CoveredReasons(certificate) != 0; }
  /// RFC 5280 section 6.3.3 (b)(1): the CRL is marked indirect and is named for the cRLIssuer of
  /// a point of the certificate that it answers for.
  bool IsOfCrlIssuerOf(const X509Certificate& certificate, std::string_view url = {}) const;
  /// What a CRL of kOfCrlIssuer is, for the texts that say why it establishes nothing; they add
  /// why its issuer's certificate is not at hand.
  ByteString DescribeCrlIssuer() const;
  /// Whether the CRL's issuer is this DER Name, as RFC 5280 section 7.1 compares names.
  bool IsNamedFor(std::string_view name_der) const {
    return X509Codec::NamesMatch(issuer_encoded, name_der);
  }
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
  /// The issuer's Name as DER, and as text for what is said of it.
  ByteString issuer_encoded;
  ByteString issuer;
  DateTime this_update;
  std::optional<DateTime> next_update;

 private:
  Status ReadTbs();
  Status ReadEntries(DerFields& fields);
  /// Gives the name of the entry's certificateIssuer, when it has one, and whether its reason is
  /// removeFromCRL.
  Status ReadEntryExtensions(DerFields& item, ByteString& issuer, bool& names_issuer,
                             bool& removes);
  Status ReadExtensions(DerFields& fields);
  Status ReadIssuingDistributionPoint(std::string_view extension_value);

  /// An entry by where its parts lie in `encoded`: a CRL of a million entries is held in some
  /// twelve bytes an entry beside its own bytes (RFC 5280 limits a serial to 20 octets).
  struct PackedEntry {
    uint32_t serial_offset;
    uint32_t date_offset;
    uint8_t serial_size;
    /// The size of the date, below kGeneralizedDate, which marks a GeneralizedTime.
    uint8_t date;
    /// 0 for the CRL's issuer, else 1 + the place of the name in `entry_issuers_`.
    uint16_t issuer;
  };
  static constexpr uint8_t kGeneralizedDate = 0x80;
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
  uint16_t only_some_reasons_ = kAllReasons;
  /// indirectCRL of the issuingDistributionPoint (section 5.2.5).
  bool indirect_ = false;
  /// The distinct issuers that the certificateIssuer of entries name, each a Name as DER; empty
  /// when none names one. A name without a directoryName is empty, which is of no certificate.
  StringArray entry_issuers_;
};

}  // namespace vellumark
