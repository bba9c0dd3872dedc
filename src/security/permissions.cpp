#include "security/permissions.h"

namespace vellumark {
namespace {

// The bits of P (ISO 32000-1, tables 22 and 24).
constexpr uint32_t kPrint = 4, kModify = 8, kCopy = 16, kAnnotate = 32;
constexpr uint32_t kFillForms = 256, kExtract = 512, kAssemble = 1024, kPrintHighQuality = 2048;
constexpr uint32_t kReservedLow = 0xC0, kReservedHigh = 0xFFFFF000;
/// The envelope of a recipient always has the lowest bit set.
constexpr uint32_t kRecipientMarker = 1;

constexpr struct {
  bool PdfPermissions::*flag;
  int mask_bit;
  uint32_t bit;
  /// Revision 2 has four bits, each for two flags.
  uint32_t revision2_bit;
} kFlags[] = {
    {&PdfPermissions::can_annotate, 1, kAnnotate, kAnnotate},
    {&PdfPermissions::can_assemble, 2, kAssemble, kModify},
    {&PdfPermissions::can_copy, 4, kCopy, kCopy},
    {&PdfPermissions::can_extract_for_accessibility, 8, kExtract, kCopy},
    {&PdfPermissions::can_fill_forms, 16, kFillForms, kAnnotate},
    {&PdfPermissions::can_print_high_quality, 32, kPrintHighQuality, kPrint},
    {&PdfPermissions::can_print, 64, kPrint, kPrint},
    {&PdfPermissions::can_modify, 128, kModify, kModify},
};

}  // namespace

PdfPermissions PdfPermissions::Decode(uint32_t p, int revision, PermissionForm form) {
  PdfPermissions permissions;
  if (revision < kFourFlagRevision) return permissions;
  for (const auto& row : kFlags)
    permissions.*row.flag = p & (revision == kFourFlagRevision ? row.revision2_bit : row.bit);
  if (form == PermissionForm::kRecipient && permissions.can_annotate)
    permissions.can_fill_forms = true;
  return permissions;
}

uint32_t PdfPermissions::Encode(int revision, PermissionForm form) const {
  uint32_t p = 0;
  for (const auto& row : kFlags) {
    if (!(this->*row.flag) || revision < kFourFlagRevision) continue;
    p |= revision == kFourFlagRevision ? row.revision2_bit : row.bit;
  }
  if (revision <= kFourFlagRevision) return p | kReservedLow;
  if (form == PermissionForm::kStandard) return p | kReservedLow | kReservedHigh;
  return p | kRecipientMarker | (can_print_high_quality ? kPrint : 0) | (can_copy ? kExtract : 0);
}

PdfPermissions PdfPermissions::FromMask(int mask) {
  PdfPermissions permissions;
  for (const auto& row : kFlags) permissions.*row.flag = mask & row.mask_bit;
  return permissions;
}

int PdfPermissions::ToMask() const {
  int mask = 0;
  for (const auto& row : kFlags) mask |= this->*row.flag ? row.mask_bit : 0;
  return mask;
}

}  // namespace vellumark
