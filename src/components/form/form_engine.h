#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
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
  Status FlattenForm();

  // form_adding.cpp. A new field stands at the current position of the current page, and the
  // position moves right past it. Each answers the index of the new field.

  Status AddTextBox(std::string_view name, std::string_view value, bool password, int& index);
  Status AddCheckBox(std::string_view name, bool checked, int& index);
  Status AddComboBox(std::string_view name, std::string_view options, std::string_view value,
                     int& index);
  Status AddListBox(std::string_view name, std::string_view options, std::string_view value,
                    int& index);
  Status AddButton(std::string_view name, std::string_view caption, int& index);
  /// Makes the group when it has none of that name yet.
  Status AddRadioButton(std::string_view group, std::string_view name, bool is_default, int& index);
  /// A line of page text at the current position, in the current style.
  Status AddCaption(std::string_view caption);
  /// An image whose top-left corner is the current position: JPEG, JPEG 2000 ("jpeg2000") or raw
  /// samples ("custom"), grey, CMYK or RGB as the format names; the scales default to 1.
  Status AddBitmap(std::string_view format, std::string_view data, int width, int height,
                   std::string_view scale_x, std::string_view scale_y);
  /// Content operators, drawn from the current position on. Nothing restores the graphics state
  /// after them.
  Status AddDrawing(std::string_view data, std::string_view scale_x, std::string_view scale_y);

 private:
  bool HasChanges() override;
  Status OnDocumentOpened() override;
  /// A field list that stops at an item that is no reference keeps the fields before it.
  bool KeepsDocumentAfter(Status status) const override;
  Status BeforeSave() override;
  bool IsFieldOfInput(const FormField& field);
  Status CheckFieldLocks();
  void OnDocumentClosed() override;

  FormDocument& form_document() { return static_cast<FormDocument&>(document()); }
  FormContext MakeContext();
  void CopySettings(FormField& field) const;
  void CopySettingsToFields();

  // form_fields.cpp
  Status LoadFields();
  int LoadField(PdfReference& reference, FormField* parent, int counter, int depth);
  /// The listed field that a widget names as its Parent, when that field has kids.
  FormField* LoadedParentOf(const PdfDictionary& widget) const;
  /// The highest field of a widget's Parent chain that is not loaded, or the widget itself.
  PdfReference* TopUnloadedField(PdfReference& widget) const;
  Status LoadKids(FormField& field, int depth);
  bool IsFormModified() const;
  Status WriteModifiedFields();
  /// Removes the form's XFA form, whose values would no longer be those of the fields.
  Status DropXfaForm();
  Status ShowValueInWidgets(FormField& field, FormContext& context);
  /// Sets which fields are terminal from the fields listed.
  void RefreshTerminalFlags();
  /// The records whose dictionaries are the field's widgets: the field itself, its widget kids,
  /// or both.
  static std::vector<FormField*> WidgetsOf(FormField& field);
  /// Refuses, before anything is taken, to remove a field that `removes` picks, or one below it,
  /// where a signature's lock keeps it.
  Status CheckLocksAllowRemoving(const std::function<bool(const FormField&)>& removes);
  Status RemoveFieldAt(int index);
  Status DetachField(FormField& field);
  void RemoveWidgetFromPage(FormField& field, int page_index);

  // form_flattening.cpp
  /// Draws what one widget shows into its pages.
  Status FlattenWidget(FormField& widget, FormContext& context);
  Status DrawField(FormField& field, PdfStream& appearance);
  Status PrepareAppearance(FormField& field, PdfStream& appearance,
                           std::optional<std::array<double, 4>>& fit);
  /// The font, size and colour of the field's own text style, and its quadding, in the context.
  Status ApplyFieldStyle(FormField& field, FormContext& context);

  // form_adding.cpp
  FormField& CreateField(FieldKind kind, std::string_view name, std::string_view parent_name,
                         int page_index);
  Status AddField(FormField& field, const std::function<void(FormField&)>& fill, int& index);
  Status InsertField(FormField& field);
  FormField* FindFieldByFullName(std::string_view name) const;
  Status CreateDictionary(FormField& field);
  Status GiveStateAppearances(FormField& field, PdfDictionary& dictionary);
  Status SplitMergedGroup(FormField& group);
  /// The page content of the current page, or kPageOutOfBounds.
  Status CurrentPageContent(PageContent*& out);

  // field_templates.cpp
  enum class Template { kRadioOn, kRadioOff, kCheckOn, kCheckOff };
  /// Made in the open document on first use, and forgotten when it closes.
  Status GetTemplate(Template which, ObjectId& out);
  Status GetCheckBoxFont(ObjectId& out);
  void ForgetTemplates();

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
  struct Templates {
    std::optional<ObjectId> streams[4];
    std::optional<ObjectId> check_font;
    /// The string that shows the check mark in that font.
    ByteString check_mark;
  } templates_;
};

}  // namespace vellumark
