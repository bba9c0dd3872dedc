#pragma once

#include <bitset>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/inline_string.h"
#include "pdf/objects/dictionary.h"

namespace vellumark {

class TextStyle;

class ConfigurableObject;
class EditDocument;
class PdfDocument;
class TextStyle;
struct FormContext;

/// The kinds of field, numbered as the host sees them.
enum class FieldKind {
  kNone = 0,
  kPushButton = 1,
  kCheckBox = 2,
  kRadioGroup = 3,
  kRadioButton = 4,
  kTextBox = 5,
  kListBox = 6,
  kComboBox = 7,
  kSignature = 8,
};

/// The ten field flags that a record holds, renumbered from the Ff bits of ISO 32000-1, 12.7.3.1.
namespace FieldFlags {
inline constexpr uint32_t kReadOnly = 0x1;
inline constexpr uint32_t kRequired = 0x2;
inline constexpr uint32_t kNoExport = 0x4;
inline constexpr uint32_t kPassword = 0x8;
inline constexpr uint32_t kMultiLine = 0x10;
inline constexpr uint32_t kMultiSelect = 0x20;
inline constexpr uint32_t kUnisonSelect = 0x40;
inline constexpr uint32_t kIncludeEdit = 0x80;
inline constexpr uint32_t kSort = 0x100;
inline constexpr uint32_t kNoToggleToOff = 0x200;

/// Ff from the record's flags and back; the Ff bits that the record does not hold are left out.
uint32_t ToFf(uint32_t flags);
uint32_t FromFf(uint32_t ff);
/// The Ff bits that the record owns.
inline constexpr uint32_t kOwnedFfBits = ~uint32_t{0xFDD38FF8};
}  // namespace FieldFlags

/// Annotation flags of the widget (ISO 32000-1, 12.5.3).
inline constexpr uint32_t kAnnotationInvisible = 1;
inline constexpr uint32_t kAnnotationHidden = 2;
inline constexpr uint32_t kAnnotationPrint = 4;

/// The pages of a document in order, and which pages list each annotation, collected once for a
/// whole load of the form.
struct FormPages {
  void Collect(const PdfDocument& document);
  /// -1 for an object that is no page.
  int IndexOf(const PdfObject* page) const;

  std::vector<PdfDictionary*> pages;
  std::unordered_map<const PdfDictionary*, int> page_indexes;
  std::unordered_map<const PdfDictionary*, std::vector<int>> annotation_pages;
};

/// How options cross the interface.
enum class OptionsFormat { kDefault = 0, kNamesOnly = 1, kValuesOnly = 2, kNamesAndValues = 3 };

/// The engine's settings that every field keeps a copy of.
struct FieldSettings {
  OptionsFormat options_format = OptionsFormat::kDefault;
  ByteString option_separator = "|";
  bool enforce_pdfa = false;
  int pdfa_level = 1;
  int pdfa_policy = 0;
};

/// One field of the interactive form (ISO 32000-1, 12.7) with its widget: what the host reads and
/// changes. A change sets a mark, and the writer carries the marked members into the document.
/// The buttons of a radio group are records of their own, whose parent is the group. The widgets
/// of any other field that are kids of their own (ISO 32000-1, 12.7.3.1: kids without T) belong
/// to the field's record and are not listed.
class FormField {
 public:
  enum Change {
    kNameMark,
    kAlternateNameMark,
    kRectangleMark,
    kFieldFlagsMark,
    kAnnotationFlagsMark,
    kRotationMark,
    kValueMark,
    kDefaultValueMark,
    kMaxLengthMark,
    kOptionsMark,
    kCaptionMark,
    kActionMark,
    kMarkCount
  };

  /// A field of the document.
  FormField(ConfigurableObject& owner, PdfReference& reference, FormField* parent);
  /// A new field, linked into nothing yet.
  FormField(ConfigurableObject& owner, FieldKind kind, std::string_view name,
            std::string_view parent_name, int page_index);

  /// A dictionary without Subtype, or with the name Widget in any case.
  static bool IsWidget(const PdfObject* object);

  // field_loading.cpp

  /// Reads every member from the field dictionary. A failure leaves what was read so far.
  Status Load(const FormPages& pages);
  /// Whether a kid of this field is one of its widgets rather than a field of its own: a kid
  /// without a partial name and without kids (ISO 32000-1, 12.7.3.1). A radio group's kids are
  /// its buttons, which are records of their own.
  bool HasAsWidget(const PdfDictionary& kid) const;
  /// Takes a loaded widget. The first gives the field its page, rectangle and annotation flags
  /// when the field's dictionary is no widget itself.
  void AddWidget(std::unique_ptr<FormField> widget);
  /// The value of `key` in the dictionary or along its Parent chain, up to the form dictionary.
  static PdfObject* GetInheritable(const PdfDictionary* dictionary, std::string_view key);
  /// The on state of a check box: "Yes" unless its appearances name another.
  static ByteString GetOnStateName(const PdfDictionary& dictionary);
  /// The first state of AP N that is not Off: the name of a radio button.
  static bool ReadStateName(const PdfDictionary& dictionary, ByteString& name);

  // field_text_style.cpp

  /// The font resource name, size and colour in which the field draws its text: from the first
  /// font selection of its normal appearance, else from its own DA (ISO 32000-1, 12.7.3.3).
  /// `found` says whether either gave anything; what neither gives stays as it was.
  Status ReadTextStyle(EditDocument& document, bool& found, TextStyle& style) const;

  // field_writer.cpp

  /// Writes the marked members, or every member of a new field, into the document, and gives the
  /// field a new appearance when what it shows has changed.
  Status WriteFormField(FormContext& context, bool is_new);
  /// The options in the form of the copied settings.
  const ByteString& FormatOptions(OptionsFormat format);

  // form_field.cpp

  PdfReference* reference() const { return reference_; }
  void set_reference(PdfReference* reference) { reference_ = reference; }
  /// Null without a reference, or when it cannot be resolved to a dictionary.
  PdfDictionary* GetDictionary() const;
  FormField* parent() const { return parent_; }
  void set_parent(FormField* parent) { parent_ = parent; }
  const ByteString& parent_name() const { return parent_name_; }

  FieldKind kind() const { return kind_; }
  /// Whether no field lies below it; the engine decides from the fields it has listed.
  bool is_terminal() const { return is_terminal_; }
  void set_terminal(bool terminal) { is_terminal_ = terminal; }
  const std::vector<std::unique_ptr<FormField>>& widgets() const { return widgets_; }
  /// The dictionary that holds the widget entries (Rect, F, MK): the field's own, or that of its
  /// first widget when the field is no widget itself.
  PdfDictionary* GetWidgetDictionary() const;
  const ByteString& name() const { return name_; }
  const ByteString& alternate_name() const { return alternate_name_; }
  const ByteString& value() const { return value_; }
  const ByteString& default_value() const { return default_value_; }
  const ByteString& caption() const { return caption_; }
  const ByteString& action() const { return action_; }
  uint32_t field_flags() const { return field_flags_; }
  uint32_t annotation_flags() const { return annotation_flags_; }
  int rotation() const { return rotation_; }
  int page_index() const { return page_index_; }
  const std::vector<int>& extra_page_indexes() const { return extra_page_indexes_; }
  double x() const { return x_; }
  double y() const { return y_; }
  double width() const { return width_; }
  double height() const { return height_; }
  int max_length() const { return max_length_; }
  const ByteString& options() const { return options_; }

  /// The name, or while it is empty the default name.
  std::string_view GetPartialName() const {
    return name_.empty() ? default_name_.view() : name_.view();
  }
  /// The full name of the parent record, or while there is none the parent name given at
  /// creation; empty for a top-level field.
  ByteString GetParentFullName() const;
  /// The full name of the parent, and a point, before the partial name.
  ByteString GetFullName() const;
  void set_default_name(std::string_view name) { default_name_.Assign(name); }

  bool IsVisible() const;
  /// Annotation flag 2: the widget is neither shown nor printed, whatever its size and page.
  bool IsHidden() const { return (annotation_flags_ & kAnnotationHidden) != 0; }
  bool IsModified() const { return marks_.any(); }
  void ClearModified() { marks_.reset(); }
  void MarkChanged(Change change) { marks_.set(change); }
  bool IsChanged(Change change) const { return marks_.test(change); }

  FieldSettings& settings() { return settings_; }

  // Setters. A text or flag that is the same as before changes nothing and sets no mark.

  void SetName(std::string_view name) { SetText(name_, name, kNameMark); }
  void SetAlternateName(std::string_view name) {
    SetText(alternate_name_, name, kAlternateNameMark);
  }
  void SetValue(std::string_view value) { SetText(value_, value, kValueMark); }
  void SetDefaultValue(std::string_view value) {
    SetText(default_value_, value, kDefaultValueMark);
  }
  /// Push buttons only.
  void SetCaption(std::string_view caption);
  /// Push buttons only; refused under PDF/A, which forbids actions.
  Status SetAction(std::string_view action);
  /// List and combo boxes only: lines of one text, or of display text, separator, export value.
  void SetOptions(std::string_view options);
  /// Text boxes only; marks even an unchanged length.
  void SetMaxLength(int length);
  void SetFieldFlags(uint32_t flags);
  void SetAnnotationFlags(uint32_t flags);
  /// Sets or clears annotation flag 2 alone, with the mark of the annotation flags.
  void SetHidden(bool hidden) {
    SetAnnotationFlags(hidden ? annotation_flags_ | kAnnotationHidden
                              : annotation_flags_ & ~kAnnotationHidden);
  }
  /// A kind outside those of a field makes it kNone. No mark: the writer never changes a kind.
  void SetKind(FieldKind kind);
  /// Where a new field is to be linked, as a full name; no mark.
  void SetParentName(std::string_view name) { parent_name_.Assign(name); }
  /// These take PDF number text; any other text is 0. They always mark the rectangle.
  void SetX(std::string_view text) { SetNumber(x_, text); }
  void SetY(std::string_view text) { SetNumber(y_, text); }
  void SetWidth(std::string_view text) { SetNumber(width_, text); }
  void SetHeight(std::string_view text) { SetNumber(height_, text); }
  void SetVisible(bool visible);
  /// Takes the value as loading found it, without a mark.
  void TakeValue(std::string_view value) { value_.Assign(value); }
  /// Takes its field's options, without a mark.
  void TakeOptions(std::string_view options) { options_.Assign(options); }

  /// The size that the add methods give a new field of a kind.
  static double DefaultWidth(FieldKind kind);
  static double DefaultHeight(FieldKind kind);
  /// The room that a line of text takes in a style, without its font's metrics: half the font
  /// size a byte, and the font size in height; 0 without a style.
  static double EstimateTextWidth(std::string_view text, const TextStyle* style);
  static double EstimateTextHeight(std::string_view text, const TextStyle* style);
  /// The text before and the text after the first `separator`, or the text alone when it holds
  /// none; an option line "display=value" comes apart so.
  static std::vector<std::string_view> SplitAtFirst(std::string_view text, char separator);

  /// The text that a choice field shows for an export value: that of the option that exports it,
  /// else the value itself.
  ByteString OptionText(std::string_view value) const;
  /// The positions in Opt of the options that the lines of `value` export, in order.
  std::vector<int> OptionIndices(std::string_view value) const;
  /// kNumberTooLarge, in words, when the field's rectangle cannot be written in PDF numbers.
  Status CheckGeometry() const;
  /// Reports an error with its text through the engine that owns the field.
  Status SetError(Status status, std::string_view text) const;

 private:
  // The steps of Load (field_loading.cpp), in their order: the kind comes before what depends on
  // it.
  void LoadPages(const PdfDictionary& dictionary, const FormPages& pages);
  void LoadKind(const PdfDictionary& dictionary);
  void LoadNames(const PdfDictionary& dictionary);
  void LoadValues(const PdfDictionary& dictionary);
  void LoadRectangle(const PdfDictionary& dictionary);
  void LoadOptions(const PdfDictionary& dictionary);
  void LoadCaption(const PdfDictionary& dictionary);

  void SetText(ByteString& member, std::string_view text, Change change);
  void SetNumber(double& member, std::string_view text);

  // field_writer.cpp
  Status WriteRadioButtonName(PdfDictionary& dictionary);
  void WriteSelectedIndices(PdfDictionary& dictionary);
  Status WritePage(PdfDocument& document, PdfDictionary& dictionary);
  Status WriteFlags(PdfDictionary& dictionary, bool is_new);
  Status WriteValue(PdfDictionary& dictionary, bool& new_appearance);
  void WriteDefaultValue(PdfDictionary& dictionary);
  void WriteOptions(PdfDictionary& dictionary);
  Status WriteButton(PdfDictionary& dictionary, bool is_new, bool& new_appearance);

  ConfigurableObject* owner_;
  PdfReference* reference_ = nullptr;
  FormField* parent_ = nullptr;
  ByteString parent_name_;
  FieldKind kind_ = FieldKind::kNone;
  bool is_terminal_ = true;
  ByteString name_;
  ByteString alternate_name_;
  ByteString value_;
  ByteString default_value_;
  uint32_t field_flags_ = 0;
  uint32_t annotation_flags_ = kAnnotationPrint;
  int rotation_ = 0;
  int page_index_ = -1;
  std::vector<int> extra_page_indexes_;
  double x_ = 0;
  double y_ = 0;
  double width_ = 0;
  double height_ = 0;
  int max_length_ = 0;
  ByteString options_;
  ByteString caption_;
  ByteString action_;
  ByteString options_text_;
  ByteString default_name_ = "Untitled";
  std::bitset<kMarkCount> marks_;
  FieldSettings settings_;
  std::vector<std::unique_ptr<FormField>> widgets_;
  /// Set when the field's dictionary has no Rect and its first widget gave the geometry.
  bool geometry_from_widget_ = false;
};

}  // namespace vellumark
