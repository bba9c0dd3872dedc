/*
 * Holds the field list of the open document and the settings that steer it. Opening a document
 * loads the list, and closing it clears the list together with the templates. Fields work on their
 * own copies of the settings, so a configuration change has to be handed on through
 * CopySettingsToFields. Before a save the engine checks signature locks, writes the modified
 * fields and marks the form as changed when the tree was altered; then the base class takes its
 * turn.
 */
#include "components/form/form_engine.h"

#include "components/pdf_engine/named_value.h"
#include "core/string_util.h"
#include "pdf/numbers.h"

namespace vellumark {
namespace {

// Indexed by the number of an OptionsFormat, so the order here must follow that enum.
constexpr std::string_view kOptionsFormats[] = {"Default", "NamesOnly", "ValuesOnly",
                                                "NamesAndValues"};
constexpr std::string_view kNamesAndValuesWith = "NamesAndValues,";

}  // namespace

// form_document() downcasts the document without a check, so the base must be given a FormDocument
// here.
PdfFormEngine::PdfFormEngine() : PdfEditEngineBase(MakeDocument<FormDocument>()) {
  set_kind(Kind::kForm);
  Reset();
}

void PdfFormEngine::Reset() {
  PdfEditEngineBase::Reset();
  fields_.clear();
  ForgetTemplates();
  tree_changed_ = false;
  // Set after the base class's reset, so that this value stands.
  settings().document.enforce_pdfa = true;
  CopySettingsToFields();
}

void PdfFormEngine::CopySettings(FormField& field) const {
  FieldSettings& copy = field.settings();
  // The whole assignment comes first, because it would overwrite the three PDF/A values below,
  // which are taken from the document's settings and not from field_settings_.
  copy = field_settings_;
  const IoSettings& io = const_cast<PdfFormEngine*>(this)->settings().document;
  copy.enforce_pdfa = io.enforce_pdfa;
  copy.pdfa_level = io.pdfa_level;
  copy.pdfa_policy = io.pdfa_policy;
}

void PdfFormEngine::CopySettingsToFields() {
  for (const auto& field : fields_) CopySettings(*field);
}

Status PdfFormEngine::Config(const ConfigRequest& request) {
  if (request.NameIs("OptionsFormat")) {
    OptionsFormat& format = field_settings_.options_format;
    ByteString& separator = field_settings_.option_separator;
    if (request.query) {
      // The separator is told where it differs from "|", in the same form that the setter below
      // accepts.
      if (format == OptionsFormat::kNamesAndValues && separator != "|")
        return ReturnConfigText(Concat(kNamesAndValuesWith, separator));
      return ReturnConfigText(kOptionsFormats[static_cast<int>(format)]);
    }
    const std::string_view value = request.value;
    // A value that matches no name leaves Default in place, which is why the loop can start at 1.
    format = OptionsFormat::kDefault;
    for (int i = 1; i < 4; ++i) {
      if (EqualsNoCase(value, kOptionsFormats[i])) format = static_cast<OptionsFormat>(i);
    }
    if (format == OptionsFormat::kNamesAndValues) separator = "|";
    // The loop compares whole names, so a value with a separator is matched here:
    // "NamesAndValues,;" sets ";", while "NamesAndValues," with nothing after the comma sets "|".
    if (StartsWithNoCase(value, kNamesAndValuesWith)) {
      format = OptionsFormat::kNamesAndValues;
      const std::string_view rest = value.substr(kNamesAndValuesWith.size());
      separator.Assign(rest.empty() ? "|" : rest);
    }
    CopySettingsToFields();
    return Status::Ok();
  }
  if (request.NameIs("ListboxFlatten")) {
    if (request.query) {
      constexpr std::string_view kNames[] = {"Default", "Full", "ValueOnly"};
      return ReturnConfigText(kNames[static_cast<int>(listbox_flatten_)]);
    }
    const std::string_view value = request.value;
    // Takes the name or its number; other values, "0" among them, mean Default.
    listbox_flatten_ = EqualsNoCase(value, "Full") || value == "1" ? ListboxFlatten::kFull
                       : EqualsNoCase(value, "ValueOnly") || value == "2"
                           ? ListboxFlatten::kValueOnly
                           : ListboxFlatten::kDefault;
    return Status::Ok();
  }
  // Attachments are not this component's business.
  if (request.NameIs("AFRelationship")) return ConfigurableObject::Config(request);
  const Status status = PdfEditEngineBase::Config(request);
  if (status.ok() && !request.query &&
      (request.NameIs("EnforcePDFA") || request.NameIs("PDFALevel") ||
       request.NameIs("PDFAPolicy"))) {
    CopySettingsToFields();
  }
  return status;
}

const ByteString& PdfFormEngine::GetFieldOptions(int index) {
  FormField& f = field(index);
  return f.FormatOptions(f.settings().options_format);
}

const ByteString& PdfFormEngine::GetFieldNumber(int index, double (FormField::*number)() const) {
  // The text lives in the shared answer_, so the next call that fills it also changes what an
  // earlier returned reference shows.
  answer_.Clear();
  PdfHelpers::FormatNumber((field(index).*number)(), answer_).Ignore();
  return answer_;
}

FormContext PdfFormEngine::MakeContext() {
  FormContext context{.document = document()};
  // The callback holds this engine, so the context must not outlive it.
  context.find_font = [this](std::string_view name, std::shared_ptr<const FontFile>& out) {
    return FindFontFile(name, out);
  };
  context.compress_streams = document().settings().compress_streams;
  context.font_name = style().font_name();
  context.font_size = style().size();
  return context;
}

bool PdfFormEngine::HasChanges() { return PdfEditEngineBase::HasChanges() || IsFormModified(); }

// The templates of the previous document name objects of a file that is gone.
Status PdfFormEngine::OnDocumentOpened() {
  ForgetTemplates();
  return LoadFields();
}

bool PdfFormEngine::KeepsDocumentAfter(Status status) const {
  return status == error::kInvalidFieldType;
}

void PdfFormEngine::OnDocumentClosed() {
  ForgetTemplates();
  fields_.clear();
  tree_changed_ = false;
}

// A field added since the document was read is no field that a signature saw.
bool PdfFormEngine::IsFieldOfInput(const FormField& field) {
  const PdfReference* reference = field.reference();
  // With a highest object number of 40 in the file, field 40 belongs to the input and field 41 is
  // new.
  return reference && reference->id().number <= document().file().GetMaxObjectNumber();
}

// A field of the input changed since it was read, its value, its name or its look, is one that a
// signature's lock may forbid changing.
Status PdfFormEngine::CheckFieldLocks() {
  StringArray changed;
  for (const auto& field : fields_) {
    if (field->IsModified() && IsFieldOfInput(*field)) changed.Append(field->GetFullName().view());
  }
  return CheckLocksAllowChanges(changed);
}

Status PdfFormEngine::BeforeSave() {
  // The locks come before the writing, so that a refusal returns while the modified fields are
  // still unwritten.
  VM_TRY(CheckFieldLocks());
  VM_TRY(WriteModifiedFields());
  if (!tree_changed_) return PdfEditEngineBase::BeforeSave();
  if (PdfDictionary* form = form_document().form()) {
    form->MarkEnclosingChanged();
    // An indirect Fields array is an object of its own, apart from the form dictionary marked
    // above. It is fetched for the effect of the update call; the value itself is not used.
    if (PdfReference* fields = As<PdfReference>(form->FindEntry("Fields"))) {
      PdfObject* value = nullptr;
      VM_TRY(fields->GetValueForUpdate(value));
    }
  }
  // Cleared after the steps above, so that an error in them leaves the flag set for the next save.
  tree_changed_ = false;
  return PdfEditEngineBase::BeforeSave();
}

}  // namespace vellumark
