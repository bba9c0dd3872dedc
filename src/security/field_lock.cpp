/*
 * Translates between the entries of a lock dictionary and the program's own enums and UTF-8 names.
 * One table serves both directions for the action, and a pair of functions does the same for P.
 * The field names pass through the PDF text string conversions, whose errors go back to the
 * caller.
 */
#include "security/field_lock.h"

#include <utility>

#include "pdf/text_string.h"

namespace vellumark {
namespace {

// kNone has no row: a lookup by name falls through to it, and SetLockAction finds no match and
// leaves Action as it was.
constexpr std::pair<LockAction, std::string_view> kActionNames[] = {
    {LockAction::kAll, "All"},
    {LockAction::kInclude, "Include"},
    {LockAction::kExclude, "Exclude"},
};

}  // namespace

// The enumerators are not the values of P, so a cast won't do: P 2 is kFillForms, which is 1. Any
// P but 2 and 3, such as 0 or 7, gives the strictest permission.
LockPermission LockPermissionFromP(int p) {
  if (p == 3) return LockPermission::kFillFormsAndAnnotate;
  return p == 2 ? LockPermission::kFillForms : LockPermission::kNoChanges;
}

int PFromLockPermission(LockPermission permission) {
  if (permission == LockPermission::kFillFormsAndAnnotate) return 3;
  return permission == LockPermission::kFillForms ? 2 : 1;
}

LockAction LockActionFromName(std::string_view name) {
  for (const auto& [action, text] : kActionNames) {
    if (text == name) return action;
  }
  return LockAction::kNone;
}

// Appends to `names` without clearing it; after an error, the names read so far remain.
Status ReadLockFields(const PdfDictionary& lock, StringArray& names) {
  PdfArray* fields = nullptr;
  VM_TRY(lock.GetArray("Fields", fields));
  for (int i = 0; fields && i < fields->Count(); ++i) {
    PdfString* name = nullptr;
    VM_TRY(fields->GetItem(i, name));
    // Null items are skipped, so positions in `names` may differ from those in Fields.
    if (name) names.Append(PdfHelpers::FromPdfTextString(name->GetValue()));
  }
  return Status::Ok();
}

void SetLockAction(PdfDictionary& lock, LockAction action) {
  for (const auto& [known, text] : kActionNames) {
    if (known == action) lock.SetName("Action", text);
  }
}

Status SetLockFields(PdfDictionary& lock, const StringArray& names) {
  // Returning before AddArray keeps an empty Fields array from being made.
  if (names.empty()) return Status::Ok();
  PdfArray& fields = lock.AddArray("Fields");
  for (const std::string_view name : names) {
    ByteString text;
    VM_TRY(PdfHelpers::ToPdfTextString(name, text));
    fields.AppendString(text);
  }
  return Status::Ok();
}

}  // namespace vellumark
