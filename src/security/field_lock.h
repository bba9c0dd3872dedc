#pragma once

#include <string_view>

#include "core/string_list.h"
#include "pdf/objects/dictionary.h"

namespace vellumark {

/// Which fields a signature locks (ISO 32000-1, table 233).
enum class LockAction { kAll = 1, kInclude = 2, kExclude = 3, kNone = 4 };

/// What may still change after a signature: the P of a lock or of a certification.
enum class LockPermission { kNoChanges = 0, kFillForms = 1, kFillFormsAndAnnotate = 3 };

LockPermission LockPermissionFromP(int p);
int PFromLockPermission(LockPermission permission);

/// kNone for a name that is no action.
LockAction LockActionFromName(std::string_view name);
/// The strings of Fields, in UTF-8.
Status ReadLockFields(const PdfDictionary& lock, StringArray& names);

/// These two serve a Lock dictionary and FieldMDP parameters alike. They write nothing for kNone
/// and for no names.
void SetLockAction(PdfDictionary& lock, LockAction action);
Status SetLockFields(PdfDictionary& lock, const StringArray& names);

}  // namespace vellumark
