#pragma once

#include <optional>
#include <vector>

#include "core/string_list.h"
#include "security/field_lock.h"

namespace vellumark {

/// What a field asks of the signature that will fill it (ISO 32000-1, table 234).
struct SeedValues {
  /// Bits 1 to 9 of Ff.
  int flags = 0;
  ByteString filter;
  StringArray sub_filters;
  /// Those of SHA1, SHA256, SHA384, SHA512 and RIPEMD160 that are listed.
  StringArray digest_methods;
  StringArray reasons;
  StringArray legal_attestations;
  bool add_revocation_info = false;
  ByteString timestamp_url;
  bool timestamp_required = false;
};

/// A signature field without a value. Names are UTF-8.
struct SignatureField {
  PdfDictionary* dictionary = nullptr;
  ByteString partial_name;
  ByteString full_name;
  ByteString mapping_name;
  ByteString alternate_name;
  /// ReadOnly 1, Required 2, NoExport 4.
  int flags = 0;
  SeedValues seed;

  LockAction lock_action = LockAction::kNone;
  /// Absent when the lock has no P.
  std::optional<LockPermission> lock_permission;
  StringArray lock_fields;

  /// -1 for a widget that is on no page.
  int page = 0;
  double left = 0;
  double bottom = 0;
  double width = 0;
  double height = 0;
  bool invisible = false;
};

}  // namespace vellumark
