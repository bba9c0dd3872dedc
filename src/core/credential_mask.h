#pragma once

#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

/// Hides an Authorization or Proxy-Authorization value in a text about to be logged or dumped:
/// every occurrence of `value` becomes "******", preceded by the scheme word and a blank when the
/// value starts with "Basic ", "Digest ", "NTLM " or "Negotiate ", so that the log still tells
/// which scheme answered. An empty value changes nothing.
void MaskAuthorization(std::string_view value, ByteString& text);

/// Hides the credentials that a text about to be written to a log may hold without its writer
/// knowing them: the user information of every URL, user name and password together
/// ("http://******@host/", RFC 3986 3.2.1), and the value of every Authorization,
/// Proxy-Authorization, Cookie and Set-Cookie header, as MaskAuthorization does.
void MaskCredentials(ByteString& text);

}  // namespace vellumark
