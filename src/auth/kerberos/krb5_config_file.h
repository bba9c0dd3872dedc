#pragma once

#include <string_view>
#include <vector>

#include "core/configurable_object.h"
#include "core/inline_string.h"

namespace vellumark {

/// The part of a krb5.conf file that the Kerberos client uses to find its KDC: the default realm
/// of [libdefaults] and the kdc values of each realm block of [realms]. Sections are read by their
/// exact lower-case headers, lines as "key = value" with comments after ';' or '#' dropped; there
/// is no line continuation and no include.
class Krb5ConfigFile : public ConfigurableObject {
 public:
  struct Realm {
    ByteString name;
    std::vector<ByteString> kdcs;
  };

  /// Replaces the contents by those of the file; an empty path only clears them. 202 "Invalid
  /// Krb5 config file" for a section line without '=', keeping what was read before it.
  Status Load(std::string_view path);
  /// The same, from text at hand.
  Status Parse(std::string_view text);
  void Reset();

  /// The kdc values of the realm, compared without regard to ASCII case; empty for none.
  std::vector<ByteString> FindRealmKdcs(std::string_view realm) const;

  const ByteString& path() const { return path_; }
  const ByteString& default_realm() const { return default_realm_; }
  const std::vector<Realm>& realms() const { return realms_; }

 private:
  ByteString path_;
  ByteString default_realm_;
  std::vector<Realm> realms_;
};

}  // namespace vellumark
