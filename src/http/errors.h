#pragma once

#include "net/errors.h"
#include "validation/errors.h"

namespace vellumark::error {

inline constexpr Status kGzipHeader{102};
inline constexpr Status kHttpBusy{143};
/// A status that is not followed or answered, a refused redirect, or a body that cannot be decoded.
inline constexpr Status kHttpProtocol{151};
inline constexpr Status kNoServer{152};
inline constexpr Status kInvalidScheme{153};
inline constexpr Status kCookieOutOfRange{156};
inline constexpr Status kProxyAuthRefused{157};
inline constexpr Status kHttp2Refused{161};
inline constexpr Status kStreamReset{162};
inline constexpr Status kMalformedBody{164};
inline constexpr Status kIncompleteBody{165};
inline constexpr Status kCannotOpenFile{302};
inline constexpr Status kTooManyRedirects{310};

}  // namespace vellumark::error
