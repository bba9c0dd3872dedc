#pragma once

#include <string_view>

#include "core/string_util.h"

namespace vellumark {

/// The HTTP versions that HttpClient speaks, as its HttpVersion setting names them.
inline bool ValidHttpVersion(std::string_view version) {
  return EqualsNoCase(version, "1.0") || EqualsNoCase(version, "1.1") ||
         EqualsNoCase(version, "2.0");
}

/// Whether a request action sends a body: POST, PUT and PATCH.
inline bool HasBody(int action) { return action == 2 || action == 5 || action == 7; }

}  // namespace vellumark
