#pragma once

#include <string_view>
#include <vector>

#include "core/inline_string.h"
#include "validation/http_events.h"

namespace vellumark {

/// The header fields of a response, in arrival order, duplicates kept; names match without case.
class HeaderList {
 public:
  struct Field {
    ByteString name;
    ByteString value;
  };

  /// An empty name continues the last value after one blank (obsolete line folding, RFC 9112 5.2).
  void Add(std::string_view name, std::string_view value);
  /// The value of the first field of that name; empty when there is none.
  std::string_view Get(std::string_view name) const;
  /// Replaces the first field of that name, or adds one.
  void Set(std::string_view name, std::string_view value);
  /// Adds each line of a block whose lines end with CR LF.
  void Parse(std::string_view text);
  /// "name: value" lines joined by CR LF, without one after the last.
  void Format(ByteString& out) const;
  void Clear() { fields_.clear(); }

  const std::vector<Field>& fields() const { return fields_; }

 private:
  std::vector<Field> fields_;
};

/// The client's cookie jar. A change of target empties it, so that no cookie reaches a host
/// that did not set it.
class HttpCookieList {
 public:
  /// Stores a cookie, or updates the one of the same name, domain and path (any case).
  void Add(HttpCookie cookie);
  /// Takes a Set-Cookie value apart; the cookie is returned as it was stored.
  const HttpCookie& AddFromHeader(std::string_view header_value);
  /// The Cookie header value for every cookie that a request to a secure or plain target may
  /// carry: "name=value" joined by "; ". Secure cookies go only over https.
  ByteString CookieHeader(bool secure_target) const;
  /// Keeps only the cookies marked to survive a change of target.
  void Prune();
  void Clear() { cookies_.clear(); }

  const std::vector<HttpCookie>& cookies() const { return cookies_; }

 private:
  std::vector<HttpCookie> cookies_;
};

}  // namespace vellumark
