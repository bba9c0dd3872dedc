#pragma once

#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

/// Right-to-left text (Hebrew, Arabic) in the order in which its characters are drawn, left to
/// right, one line at a time: the reordering of the Unicode bidirectional algorithm (UAX #9,
/// rules L1 to L4), without shaping. It takes ICU's, loaded at first use when the build found ICU,
/// and otherwise a reordering of its own for the common cases: runs of either direction, European
/// and Arabic digits, neutrals between them and mirrored brackets; no explicit embeddings.
class IcuBidi {
 public:
  /// The process-wide handle; ICU stays loaded until the process ends.
  static const IcuBidi& Instance();

  /// A line of valid UTF-8 in visual order. The paragraph direction is that of its first strong
  /// character, left to right when it has none. Text that is not UTF-8 comes back as it is.
  ByteString ToVisualOrder(std::string_view line) const;
  /// The same, always with the reordering of its own.
  static ByteString ToVisualOrderBuiltIn(std::string_view line);

  bool uses_icu() const { return functions_ != nullptr; }

 private:
  struct Functions;

  IcuBidi();
  ~IcuBidi();

  const Functions* functions_ = nullptr;
};

}  // namespace vellumark
