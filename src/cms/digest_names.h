#pragma once

#include <string_view>

namespace vellumark {

/// A digest that CMS may name, with the signature algorithms that go with it.
struct CmsDigest {
  /// These give null for any other digest. A name may be in any case, with or without its hyphen.
  static const CmsDigest* FromName(std::string_view name);
  static const CmsDigest* FromOid(std::string_view oid);

  /// "SHA256" and the like.
  std::string_view name;
  std::string_view oid;
  std::string_view rsa_oid;
  /// Empty for MD5.
  std::string_view dsa_oid;
  int size;
};

}  // namespace vellumark
