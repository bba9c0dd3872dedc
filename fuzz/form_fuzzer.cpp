/*
 * Takes one PDFForm component through a whole session by way of the exported C functions. Fields
 * are addressed by index, and each is read before it is changed; removal and flattening follow, so
 * they work on the changed form.
 */
#include <string>

#include "component.h"
#include "fuzzer.h"

namespace vellumark {
namespace {

using Form = VM_COMPONENT(PDFForm);

void SetText(Form& form, int property, int index, const char* text) {
  Vellumark_PDFForm_Set(form.handle(), property, index, text, 0);
}

}  // namespace

// Opens a form, reads every field, fills some, and flattens it.
void Fuzz(std::string_view input) {
  Form form;
  form.Set(VM_FORM_PASSWORD, kSeedPassword);
  form.Set(VM_FORM_INPUT_DATA, input);
  void* argv[2] = {const_cast<char*>("EnforcePDFA=false"), nullptr};
  int lengths[2] = {};
  Vellumark_PDFForm_Do(form.handle(), VM_FORM_DO_CONFIG, 1, argv, lengths, nullptr);
  if (form.Do(VM_FORM_DO_OPEN) != 0) return;

  const int count = VELLUMARK_AS_INT(
      Vellumark_PDFForm_Get(form.handle(), VM_FORM_FIELD_COUNT, 0, nullptr, nullptr));
  for (int i = 0; i < count && i < 200; ++i) {
    for (int property = VM_FORM_FIELD_ACTION; property <= VM_FORM_FIELD_WIDTH; ++property)
      Vellumark_PDFForm_Get(form.handle(), property, i, nullptr, nullptr);
    // Field 0 gets "true", field 1 a text with a two-byte UTF-8 character, field 2 only a new
    // name, and field 7 both a text and a name.
    if (i % 3 == 0) SetText(form, VM_FORM_FIELD_VALUE, i, "true");
    if (i % 3 == 1) SetText(form, VM_FORM_FIELD_VALUE, i, "Fuzz \xC3\xA9");
    if (i % 5 == 2) SetText(form, VM_FORM_FIELD_NAME, i, "renamed");
  }
  if (count > 1) form.Do(VM_FORM_DO_REMOVE_FIELD, count - 1);
  form.Do(VM_FORM_DO_FLATTEN);
  form.Do(VM_FORM_DO_CLOSE);
}

}  // namespace vellumark
