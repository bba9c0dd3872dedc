#pragma once

#include "certs/certificate.h"
#include "validation/pki_downloader.h"

/// Revocation checks of one certificate, made now, without a validator and without its caches. The
/// issuer is looked for in `chain`. Only a certificate that was checked and is not revoked gives 0;
/// `message` explains the other results. A null downloader is offline.
namespace vellumark::ValidationHelpers {

/// What a check learnt beside its result.
struct CheckOutcome {
  /// Why the check failed, or why it could not be made.
  ByteString message;
  /// The status of every certificate asked about is known. A check that reports no failures ends
  /// with 0 and false here when a location is missing or a server cannot be reached, so that its
  /// caller cannot take the check as made.
  bool checked = false;
};

/// Consults every http and https distribution point, up to the bound of the walk that the
/// validator shares (other schemes are passed over): a listing at any is a revocation. Short of
/// one, a CRL that cannot be trusted or used fails the check, and then a point that cannot be
/// reached or was not asked, each named in the message.
Status CheckCrl(const Certificate& certificate, const ObjectArray<Certificate>& chain,
                PkiDownloader* downloader, ByteString& message);
/// As above; with `report_failures` off, a missing or unreachable location is no failure.
Status CheckCrl(const Certificate& certificate, const ObjectArray<Certificate>& chain,
                PkiDownloader* downloader, bool report_failures, CheckOutcome& outcome);
/// CheckCrl for the certificate, then for each other certificate of the chain that is not
/// self-issued (a trust anchor is not checked, RFC 5280 section 6.1), whose CRLs are found in the
/// chain too. For those the failures are not reported; a revocation always is.
Status CheckCrlChain(const Certificate& certificate, const ObjectArray<Certificate>& chain,
                     PkiDownloader* downloader, bool report_failures, CheckOutcome& outcome);

/// Downloads the issuer from the caIssuers location when the chain lacks it.
Status CheckOcsp(const Certificate& certificate, const ObjectArray<Certificate>& chain,
                 PkiDownloader* downloader, ByteString& message);
/// As above; with `report_failures` off, a missing location, an issuer or a responder that cannot
/// be reached is no failure.
Status CheckOcsp(const Certificate& certificate, const ObjectArray<Certificate>& chain,
                 PkiDownloader* downloader, bool report_failures, CheckOutcome& outcome);

}  // namespace vellumark::ValidationHelpers
