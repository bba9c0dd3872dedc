#pragma once

#include <memory>
#include <set>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "components/edit_base/edit_engine_base.h"
#include "components/form/form_document.h"
#include "components/form/form_field.h"
#include "components/form/widget_appearance.h"

namespace vellumark {

/// How flattening draws a list box: its appearance with (Full) or without (Default) the options
/// that lie outside its box, or (ValueOnly) its value as text.
enum class ListboxFlatten { kDefault = 0, kFull = 1, kValueOnly = 2 };

/// The engine of PDFForm: the fields of the open document's interactive form as a list, which the
/// host reads and changes by index, and whose changes reach the document when it is saved.
class PdfFormEngine final : public PdfEditEngineBase {
 public:
  PdfFormEngine();

  /// Also switches EnforcePDFA on, which a host of plain documents switches off again.
  void Reset() override;
  Status Config(const ConfigRequest& request) override;

  int field_count() const { return static_cast<int>(fields_.size()); }
  FormField& field(int index) { return *fields_[index]; }
  /// The options of a field in the form that OptionsFormat chooses.
  const ByteString& GetFieldOptions(int index);
  /// The four numbers of a field's rectangle as text.
  const ByteString& GetFieldNumber(int index, double (FormField::*number)() const);

  // form_fields.cpp

  /// The first field whose partial name is `name`, case counting; -1 for none.
  int FindField(std::string_view name) const;
  Status RemoveField(int index);
  Status RemoveFieldByName(std::string_view name);
  Status GetFieldProperty(int index, std::string_view name, ByteString& answer);
  Status SetFieldProperty(int index, std::string_view name, std::string_view value);

  // form_flattening.cpp

  /// Draws every field into its pages and removes them all.
  Status Flatten();

 private:
  bool HasChanges() override;
  Status OnDocumentOpened() override;
  Status BeforeSave() override;
  void OnDocumentClosed() override;

  FormDocument& form_document() { return static_cast<FormDocument&>(document()); }
  FormContext MakeContext();
  void CopySettings(FormField& field) const;
  void CopySettingsToFields();

  // form_fields.cpp
  Status LoadFields();
  int LoadField(PdfReference& reference, FormField* parent, int counter, int depth);
  Status LoadKids(FormField& field, int depth);
  bool IsFormModified() const;
  Status WriteModifiedFields();
  Status RemoveFieldAt(int index);
  Status DetachField(FormField& field);
  void RemoveWidgetFromPage(FormField& field, int page_index);

  // form_flattening.cpp
  Status DrawField(FormField& field, PdfStream& appearance);

  std::vector<std::unique_ptr<FormField>> fields_;
  /// While the fields are loaded: their dictionaries, so that a cycle of Kids ends.
  std::unordered_set<const PdfDictionary*> loaded_;
  bool tree_changed_ = false;
  FieldSettings field_settings_;
  ListboxFlatten listbox_flatten_ = ListboxFlatten::kDefault;
  FormPages pages_;
  /// The pages that flattening has drawn on.
  std::set<int> wrapped_pages_;
  ByteString answer_;
};

}  // namespace vellumark
