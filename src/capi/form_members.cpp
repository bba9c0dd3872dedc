// The numbered members of PDFForm.

#include "capi/members.h"
#include "components/form/form_engine.h"

namespace vellumark {
namespace {

using Call = const PropertyCall&;

template <typename AnyCall>
PdfFormEngine& Engine(const AnyCall& call) {
  return call.template engine<PdfFormEngine>();
}

// Looks the field up anew on each use, so no reference to a field is held from one call to the
// next. The index is passed on unchecked; its bound is in the collection built by AddFields.
FormField& FieldOf(Call c) { return Engine(c).field(c.index()); }
// Handed to AddCertificateFields as a function rather than as a certificate, because the table is
// shared and the certificate belongs to the engine of the current call.
Certificate& DecryptionCert(Call c) { return Engine(c).settings().encryption.decryption_cert; }

void AddFields(MemberTable& table) {
  // The count is a single value without an index, so it stays out of the collection that the
  // indexed properties get at the end.
  table.properties[VM_FORM_FIELD_COUNT] = Computed([](Call c) { return Engine(c).field_count(); });
  // The size is worked out at each call, since fields come and go while the table stays the same.
  // The cast matches the size type that a collection reports.
  const auto collection = std::make_shared<Collection>(
      Collection{[](Call c) { return static_cast<size_t>(Engine(c).field_count()); },
                 "Invalid FieldIndex, (out of bounds)."});
  // The type of write is left open because some setters of FormField return a Status and others
  // return nothing.
  const auto text = [&](int number, const ByteString& (FormField::*read)() const, auto write) {
    Property& property = table.properties[number];
    // Field replaces the whole property, so the setter is added afterwards.
    property = Field([read](Call c) -> const ByteString& { return (FieldOf(c).*read)(); });
    property.set = [write](Call c) {
      // decltype inspects the setter's return type without calling it, and the branch is chosen at
      // compile time. A setter that returns void has no status to pass on, so success is reported
      // for it.
      if constexpr (std::is_void_v<decltype((FieldOf(c).*write)(c.Text()))>) {
        (FieldOf(c).*write)(c.Text());
        return Status::Ok();
      } else {
        // Here the setter can refuse the text, and its status goes back to the host unchanged.
        return (FieldOf(c).*write)(c.Text());
      }
    };
  };
  text(VM_FORM_FIELD_ACTION, &FormField::action, &FormField::SetAction);
  text(VM_FORM_FIELD_ALT_NAME, &FormField::alternate_name, &FormField::SetAlternateName);
  text(VM_FORM_FIELD_CAPTION, &FormField::caption, &FormField::SetCaption);
  text(VM_FORM_FIELD_DEFAULT_VALUE, &FormField::default_value, &FormField::SetDefaultValue);
  text(VM_FORM_FIELD_NAME, &FormField::name, &FormField::SetName);
  text(VM_FORM_FIELD_VALUE, &FormField::value, &FormField::SetValue);

  // Type, full name, page index and terminal state are given a getter only; the properties after
  // them also get a setter.
  table.properties[VM_FORM_FIELD_TYPE] =
      Computed([](Call c) { return static_cast<int>(FieldOf(c).kind()); });
  table.properties[VM_FORM_FIELD_FULL_NAME] =
      Computed([](Call c) { return FieldOf(c).GetFullName(); });
  table.properties[VM_FORM_FIELD_PAGE_INDEX] =
      Computed([](Call c) { return FieldOf(c).page_index(); });
  table.properties[VM_FORM_FIELD_TERMINAL] =
      Computed([](Call c) { return FieldOf(c).is_terminal() ? 1 : 0; });
  table.properties[VM_FORM_FIELD_MAX_LEN] =
      Computed([](Call c) { return FieldOf(c).max_length(); });
  // Set after the getter, because the assignment above replaced the whole property.
  table.properties[VM_FORM_FIELD_MAX_LEN].set = [](Call c) {
    FieldOf(c).SetMaxLength(c.Int());
    return Status::Ok();
  };
  // AnswerStored makes no copy, so the options text has to live on after this handler. It
  // therefore comes from the engine and not from a local string.
  table.properties[VM_FORM_FIELD_OPTIONS].get = [](PropertyCall& c) {
    c.AnswerStored(Engine(c).GetFieldOptions(c.index()));
    return Status::Ok();
  };
  table.properties[VM_FORM_FIELD_OPTIONS].set = [](Call c) {
    FieldOf(c).SetOptions(c.Text());
    return Status::Ok();
  };
  table.properties[VM_FORM_FIELD_VISIBLE] =
      Computed([](Call c) { return FieldOf(c).IsVisible() ? 1 : 0; });
  // Any value but 0 shows the field, so 1 and 2 have the same effect, while the getter answers
  // with 1 or 0.
  table.properties[VM_FORM_FIELD_VISIBLE].set = [](Call c) {
    FieldOf(c).SetVisible(c.Int() != 0);
    return Status::Ok();
  };
  // Sizes and offsets are double in the field but travel as text. The getter passes the member
  // pointer to the engine, which supplies a string for the number, and the setter gives the host's
  // text to the field.
  const auto number = [&](int property, double (FormField::*read)() const,
                          void (FormField::*write)(std::string_view)) {
    table.properties[property].get = [read](PropertyCall& c) {
      c.AnswerStored(Engine(c).GetFieldNumber(c.index(), read));
      return Status::Ok();
    };
    table.properties[property].set = [write](Call c) {
      (FieldOf(c).*write)(c.Text());
      return Status::Ok();
    };
  };
  number(VM_FORM_FIELD_HEIGHT, &FormField::height, &FormField::SetHeight);
  number(VM_FORM_FIELD_OFFSET_X, &FormField::x, &FormField::SetX);
  number(VM_FORM_FIELD_OFFSET_Y, &FormField::y, &FormField::SetY);
  number(VM_FORM_FIELD_WIDTH, &FormField::width, &FormField::SetWidth);
  // Must run after the assignments above, which would discard a collection set earlier. Only
  // numbers from VM_FORM_FIELD_ACTION to VM_FORM_FIELD_WIDTH are covered, so a new indexed
  // property outside that range would need its collection set separately.
  for (int property = VM_FORM_FIELD_ACTION; property <= VM_FORM_FIELD_WIDTH; ++property)
    table.properties[property].collection = collection;
}

/// A method that adds a field and answers its index.
template <typename Run>
Method AddMethod(int argument_count, Run run) {
  // The maker writes the new index into a local that starts at -1. It reaches the host only on
  // success; after a failure the result slot is left alone and the status tells why.
  return {[run](MethodCall& c) {
            int index = -1;
            const Status status = run(c, index);
            if (status.ok()) c.Answer(index);
            return status;
          },
          argument_count};
}

// Wraps an engine method without arguments whose status is the whole result.
Method Action(Status (PdfFormEngine::*action)()) {
  return {[action](MethodCall& c) { return (Engine(c).*action)(); }};
}

// generate-members: begin PDFForm
// The properties of src/capi/members/pdf_form.table.
void AddPDFFormProperties(MemberTable& table) {
  // The fields of the certificate are numbered from VM_FORM_DECRYPTION_CERT on, and kWritable lets
  // the host set them.
  AddCertificateFields(table, VM_FORM_DECRYPTION_CERT, DecryptionCert, Access::kWritable);
  AddFields(table);
  AddStyleAndPosition(table, VM_FORM_FONT_COLOR, VM_FORM_POSITION_PAGE_INDEX);
  AddInputAndOutput(table, VM_FORM_INPUT_DATA, VM_FORM_OUTPUT_DATA, true);
}
// generate-members: end

/// The methods that add fields and drawings to the page.
void AddFormFieldMakers(MemberTable& table) {
  // insert adds to the methods already in the table and does not replace any, so a number used
  // twice would keep its first entry.
  table.methods.insert({
      {VM_FORM_DO_ADD_BITMAP,
       {[](MethodCall& c) {
          // The bitmap is read with Bytes, as image data may contain zero bytes that would cut a
          // text short. The call answers no index, so it does not go through AddMethod.
          return Engine(c).AddBitmap(c.Text(0), c.Bytes(1), c.Int(2), c.Int(3), c.Text(4),
                                     c.Text(5));
        },
        6}},
      {VM_FORM_DO_ADD_DRAWING,
       {[](MethodCall& c) { return Engine(c).AddDrawing(c.Bytes(1), c.Text(2), c.Text(3)); }, 4}},
      {VM_FORM_DO_ADD_BUTTON,
       AddMethod(2, [](MethodCall& c,
                       int& index) { return Engine(c).AddButton(c.Text(0), c.Text(1), index); })},
      {VM_FORM_DO_ADD_CAPTION, {[](MethodCall& c) { return Engine(c).AddCaption(c.Text(0)); }, 1}},
      {VM_FORM_DO_ADD_CHECK_BOX, AddMethod(2,
                                           [](MethodCall& c, int& index) {
                                             // The host has no bool to send, so the flag arrives
                                             // as an int and any value but 0 counts as checked.
                                             return Engine(c).AddCheckBox(c.Text(0), c.Int(1) != 0,
                                                                          index);
                                           })},
      {VM_FORM_DO_ADD_COMBO_BOX, AddMethod(3,
                                           [](MethodCall& c, int& index) {
                                             return Engine(c).AddComboBox(c.Text(0), c.Text(1),
                                                                          c.Text(2), index);
                                           })},
      {VM_FORM_DO_ADD_LIST_BOX, AddMethod(3,
                                          [](MethodCall& c, int& index) {
                                            return Engine(c).AddListBox(c.Text(0), c.Text(1),
                                                                        c.Text(2), index);
                                          })},
      {VM_FORM_DO_ADD_NEW_PAGE, {[](MethodCall& c) { return Engine(c).InsertPage(c.Int(0)); }, 1}},
      {VM_FORM_DO_ADD_RADIO_BUTTON, AddMethod(3,
                                              [](MethodCall& c, int& index) {
                                                return Engine(c).AddRadioButton(
                                                    c.Text(0), c.Text(1), c.Int(2) != 0, index);
                                              })},
      {VM_FORM_DO_ADD_TEXT_BOX, AddMethod(3,
                                          [](MethodCall& c, int& index) {
                                            return Engine(c).AddTextBox(c.Text(0), c.Text(1),
                                                                        c.Int(2) != 0, index);
                                          })},
      {VM_FORM_DO_SET_FONT,
       {[](MethodCall& c) { return Engine(c).SetFont(c.Text(0), c.Text(1), c.Text(2), c.Text(3)); },
        4}},
      {VM_FORM_DO_SET_PAGE, {[](MethodCall& c) { return Engine(c).SelectPage(c.Int(0)); }, 1}},
      {VM_FORM_DO_SET_POSITION,
       {[](MethodCall& c) {
          // The named copies own both texts until SetPosition has returned, which keeps the views
          // passed to it valid.
          const ByteString x = c.Text(0), y = c.Text(1);
          return Engine(c).SetPosition(x.view(), y.view());
        },
        2}},
  });
}

/// The methods that find, read, change and remove fields.
void AddFormFieldAccess(MemberTable& table) {
  // Finding a field and reading a property are marked reentrant. Flattening, removing and setting,
  // which change the form, are not, and a new method that changes fields should follow them.
  table.methods.insert({
      {VM_FORM_DO_FIND_FIELD,
       {.run =
            [](MethodCall& c) {
              // The method returns Ok whatever FindField gives, so a search without a match has to
              // be recognised by its answer.
              c.Answer(Engine(c).FindField(c.Text(0)));
              return Status::Ok();
            },
        .argument_count = 1,
        .reentrant = true}},
      {VM_FORM_DO_FLATTEN, Action(&PdfFormEngine::FlattenForm)},
      {VM_FORM_DO_GET_FIELD_PROPERTY,
       {.run =
            [](MethodCall& c) {
              // The answer is copied out only if the engine succeeded, so an unknown property is
              // reported through the status and not as an empty text.
              ByteString answer;
              const Status status = Engine(c).GetFieldProperty(c.Int(0), c.Text(1), answer);
              if (status.ok()) c.Answer(answer);
              return status;
            },
        .argument_count = 2,
        .reentrant = true}},
      {VM_FORM_DO_REMOVE_FIELD, {[](MethodCall& c) { return Engine(c).RemoveField(c.Int(0)); }, 1}},
      {VM_FORM_DO_REMOVE_FIELD_BY_NAME,
       {[](MethodCall& c) { return Engine(c).RemoveFieldByName(c.Text(0)); }, 1}},
      {VM_FORM_DO_SET_FIELD_PROPERTY,
       {[](MethodCall& c) { return Engine(c).SetFieldProperty(c.Int(0), c.Text(1), c.Text(2)); },
        3}},
  });
}

/// The methods of the document as a whole.
void AddFormDocumentMethods(MemberTable& table) {
  // The stream setters take a member pointer that says which of the two streams in IoSettings the
  // argument is for, so one function serves input and output.
  table.methods.insert({
      {VM_FORM_DO_CLOSE, {[](MethodCall& c) { return Engine(c).Close(); }}},
      {VM_FORM_DO_CONFIG, ConfigMethod()},
      {VM_FORM_DO_CREATE_NEW, {[](MethodCall& c) { return Engine(c).CreateNew(); }}},
      {VM_FORM_DO_ENCRYPTED, EncryptedMethod()},
      {VM_FORM_DO_GET_PAGE_PROPERTY, PagePropertyMethod()},
      {VM_FORM_DO_OPEN, {[](MethodCall& c) { return Engine(c).Open(); }}},
      {VM_FORM_DO_RESET, ResetMethod()},
      {VM_FORM_DO_SET_INPUT_STREAM, StreamSetter(&IoSettings::input_stream)},
      {VM_FORM_DO_SET_OUTPUT_STREAM, StreamSetter(&IoSettings::output_stream)},
  });
}

MemberTable BuildFormTable() {
  // The factory is stored and not run here, because each component needs an engine of its own
  // while the table is shared. The list names the events of this component.
  MemberTable table = NewPdfTable(
      [] { return std::make_unique<PdfFormEngine>(); },
      {Event::kDocumentInfo, Event::kError, Event::kLog, Event::kPassword, Event::kRecipientInfo});
  // The three method groups only insert, so they can run in any order as long as their numbers
  // differ.
  AddPDFFormProperties(table);
  AddFormFieldMakers(table);
  AddFormFieldAccess(table);
  AddFormDocumentMethods(table);
  return table;
}

}  // namespace

const MemberTable& PdfFormMembers() {
  // Built once, on the first call, and then shared as a constant by all form components.
  static const MemberTable table = BuildFormTable();
  return table;
}

}  // namespace vellumark
