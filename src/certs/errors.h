#pragma once

#include "keys/errors.h"

namespace vellumark::error {

/// No certificate, or no key, is selected.
inline constexpr Status kNoCertificate{144};
inline constexpr Status kCertificateNotFound{272};
inline constexpr Status kNotSupported{278};
inline constexpr Status kCannotEncodeCertificate{282};
/// The selected entry does not fit the export format.
inline constexpr Status kCannotExport{288};
inline constexpr Status kUnsupportedExportFormat{292};
inline constexpr Status kUnsupportedIssuerKey{508};
inline constexpr Status kTokenFailure{900};

}  // namespace vellumark::error
