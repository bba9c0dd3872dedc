#pragma once

#include "certs/certificate.h"
#include "validation/pki_downloader.h"

/// Revocation checks of one certificate, made now, without a validator and without its caches. The
/// issuer is looked for in `chain`. Only a certificate that was checked and is not revoked gives 0;
/// `message` explains the other results. A null downloader is offline.
namespace vellumark::ValidationHelpers {

/// Consults every http:// distribution point.
Status CheckCrl(const Certificate& certificate, const ObjectArray<Certificate>& chain,
                PkiDownloader* downloader, ByteString& message);

/// Downloads the issuer from the caIssuers location when the chain lacks it.
Status CheckOcsp(const Certificate& certificate, const ObjectArray<Certificate>& chain,
                 PkiDownloader* downloader, ByteString& message);

}  // namespace vellumark::ValidationHelpers
