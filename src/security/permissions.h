#pragma once

#include <cstdint>

namespace vellumark {

/// P has four flags in revision 2 of the password handler, and eight from revision 3 on. The
/// envelopes of certificate recipients follow the later layout, except those of adbe.pkcs7.s3.
inline constexpr int kFourFlagRevision = 2;
inline constexpr int kEightFlagRevision = 3;

/// The two spellings of a P value: that of the Encrypt dictionary, and that inside the envelope of
/// a certificate recipient.
enum class PermissionForm { kStandard, kRecipient };

/// What the user of an encrypted document may do (ISO 32000-1, table 22). The library reports
/// permissions and never enforces them.
struct PdfPermissions {
  static constexpr int kAllMask = 0xFF;

  static PdfPermissions Decode(uint32_t p, int revision, PermissionForm form);
  uint32_t Encode(int revision, PermissionForm form) const;

  /// The mask of the components has a bit for each flag, from the lowest up, in this order.
  static PdfPermissions FromMask(int mask);
  int ToMask() const;

  bool can_annotate = false;
  bool can_assemble = false;
  bool can_copy = false;
  bool can_extract_for_accessibility = false;
  bool can_fill_forms = false;
  bool can_print_high_quality = false;
  bool can_print = false;
  bool can_modify = false;
};

}  // namespace vellumark
