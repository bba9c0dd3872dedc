#pragma once

#include "core/errors.h"

/// The codes of the S/MIME component.
namespace vellumark::error {

inline constexpr Status kSmimeFileAccess{302};
inline constexpr Status kSmimeNoRecipients{10191};
inline constexpr Status kSmimeNotEncrypted{10192};
inline constexpr Status kSmimeNoSigningCertificate{10199};
inline constexpr Status kSmimeSourceFile{10200};
inline constexpr Status kSmimeOutputExists{10289};

}  // namespace vellumark::error
