// The numbered members of PDFEdit.

#include "capi/members.h"
#include "components/edit/edit_engine.h"

namespace vellumark {
namespace {

using Call = const PropertyCall&;

// Serves property calls and method calls alike. The type asked for must match the engine that
// BuildEditTable has the table create.
template <typename AnyCall>
PdfEditEngine& Engine(const AnyCall& call) {
  return call.template engine<PdfEditEngine>();
}

/// The handle value, size and rotation of the selected page or of the new page.
void AddPageHandle(MemberTable& table, int handle_number, int height_number, int rotate_number,
                   int width_number, PageHandle* (PdfEditEngine::*handle)() const) {
  // Holds only the member pointer and fetches the page anew at each call, since the page may have
  // changed, or be gone, between two reads.
  const auto of = [handle](Call c) { return (Engine(c).*handle)(); };
  table.properties[handle_number].get = [of](PropertyCall& c) {
    const PageHandle* page = of(c);
    // Having no page is not a failure: the host reads a handle of 0.
    c.AnswerLong(page ? static_cast<int64_t>(page->value()) : 0);
    return Status::Ok();
  };
  const auto size = [of](const ByteString& (PageHandle::*text)()) {
    return [of, text](PropertyCall& c) {
      PageHandle* page = of(c);
      c.Answer(page ? (page->*text)().view() : std::string_view());
      return Status::Ok();
    };
  };
  table.properties[height_number].get = size(&PageHandle::height_text);
  table.properties[width_number].get = size(&PageHandle::width_text);
  // Answers 0 without a page too, so a host must look at the handle to tell that from a page that
  // is not rotated.
  table.properties[rotate_number] = Computed([of](Call c) {
    const PageHandle* page = of(c);
    return page ? page->rotate() : 0;
  });
}

void AddNewPage(MemberTable& table, int handle_number) {
  AddPageHandle(table, handle_number, VM_EDIT_NEW_PAGE_HEIGHT, VM_EDIT_NEW_PAGE_ROTATE,
                VM_EDIT_NEW_PAGE_WIDTH, &PdfEditEngine::new_page);
  // Of the four properties only the handle gets a setter here. Its getter casts the unsigned value
  // to a signed one and this cast undoes that, so all 64 bits survive the round trip: a host that
  // read -1 hands back 2^64 - 1.
  table.properties[handle_number].set = [](Call c) {
    return Engine(c).SetNewPageHandle(static_cast<uint64_t>(c.Long()));
  };
}

// No setter is added: a host changes the selection through VM_EDIT_DO_SELECT_PAGE.
void AddSelectedPage(MemberTable& table, int handle_number) {
  AddPageHandle(table, handle_number, VM_EDIT_SELECTED_PAGE_HEIGHT, VM_EDIT_SELECTED_PAGE_ROTATE,
                VM_EDIT_SELECTED_PAGE_WIDTH, &PdfEditEngine::selected_page);
}

// Serves as the locate of AddCertificateFields. It returns a reference into the engine's settings,
// so the two lookups of one setter call reach the same certificate and the error text is found
// where it was left.
Certificate& DecryptionCert(Call c) { return Engine(c).settings().encryption.decryption_cert; }

void AddMedia(MemberTable& table) {
  const auto sources = [](Call c) -> OwnedList<ImageSource>& {
    return Engine(c).edit_document().image_sources();
  };
  // Computed replaces the whole entry, so the setter has to be added after it.
  table.properties[VM_EDIT_MEDIA_COUNT] =
      Computed([sources](Call c) { return static_cast<int>(sources(c).size()); });
  table.properties[VM_EDIT_MEDIA_COUNT].set = [](Call c) {
    Engine(c).SetMediaCount(c.Int());
    return Status::Ok();
  };
  // The count is read from the live list at each check, so a change of the media count takes
  // effect at once. With two sources, indexes 0 and 1 pass and 2 is refused with this text.
  const auto collection = std::make_shared<Collection>(Collection{
      [sources](Call c) { return sources(c).size(); }, "Invalid MediaIndex, (out of bounds)."});
  // Indexes the list without a check of its own. It relies on ComponentObject having refused a bad
  // index before the getter or setter runs, which happens only for properties that carry the
  // collection.
  const auto source = [sources](Call c) -> ImageSource& { return *sources(c)[c.index()]; };
  table.properties[VM_EDIT_MEDIA_CONTENT_TYPE] =
      Computed([source](Call c) { return source(c).GetImageTypeName(); });
  table.properties[VM_EDIT_MEDIA_DATA].get = [source](PropertyCall& c) {
    c.Answer(source(c).GetData());
    return Status::Ok();
  };
  table.properties[VM_EDIT_MEDIA_DATA].set = [source](Call c) {
    source(c).SetData(c.Bytes());
    return Status::Ok();
  };
  table.properties[VM_EDIT_MEDIA_DATA].is_bytes = true;
  table.properties[VM_EDIT_MEDIA_HEIGHT] =
      Computed([source](Call c) { return source(c).GetHeight(); });
  table.properties[VM_EDIT_MEDIA_WIDTH] =
      Computed([source](Call c) { return source(c).GetWidth(); });
  table.properties[VM_EDIT_MEDIA_INPUT_STREAM].set = [source](Call c) {
    source(c).SetInputStream(c.Stream());
    return Status::Ok();
  };
  table.properties[VM_EDIT_MEDIA_OUTPUT_STREAM].set = [source](Call c) {
    source(c).SetOutputStream(c.Stream());
    return Status::Ok();
  };
  table.properties[VM_EDIT_MEDIA_SIZE].get = [source](PropertyCall& c) {
    // Answered as a 64-bit number, because data of 2^31 bytes or more would not fit an int.
    c.AnswerLong(static_cast<int64_t>(source(c).GetData().size()));
    return Status::Ok();
  };
  // A new property that uses source must join this list, or its index goes unchecked. The media
  // count stays out on purpose: an empty list refuses every index, so with the collection attached
  // a host could neither read a count of 0 nor raise it.
  for (const int number : {VM_EDIT_MEDIA_CONTENT_TYPE, VM_EDIT_MEDIA_DATA, VM_EDIT_MEDIA_HEIGHT,
                           VM_EDIT_MEDIA_INPUT_STREAM, VM_EDIT_MEDIA_OUTPUT_STREAM,
                           VM_EDIT_MEDIA_SIZE, VM_EDIT_MEDIA_WIDTH})
    table.properties[number].collection = collection;
}

/// A method that reads the document and answers a text; it never fails.
template <typename Read>
Method TextMethod(int argument_count, Read read) {
  return {.run =
              [read](MethodCall& c) {
                // The previous answer goes before the new text is built, so that two long texts
                // need not be held together. If the read fails, its status is returned and no new
                // answer is kept.
                c.DropAnswer();
                ByteString text;
                VM_TRY(read(c, text));
                c.TakeAnswer(std::move(text));
                return Status::Ok();
              },
          .argument_count = argument_count};
}

// A count of a whole document may pass 2^31 where pages replay one reading; the result slot holds
// 64 bits.
template <typename Count, typename Replace>
Method CountMethod(int argument_count, Replace replace) {
  return {.run =
              [replace](MethodCall& c) {
                Count count = 0;
                const Status status = replace(c, count);
                // The count is answered before the status is returned, and on failure as well: the
                // host then gets whatever the replacement had counted, or 0 if it never wrote a
                // count.
                c.Answer(count);
                return status;
              },
          .argument_count = argument_count};
}

// generate-members: begin PDFEdit
// The properties of src/capi/members/pdf_edit.table.
void AddPDFEditProperties(MemberTable& table) {
  AddAttachmentFields(table, VM_EDIT_ATTACHMENT_COUNT);
  // No collection is passed, as the engine has a single decryption certificate.
  AddCertificateFields(table, VM_EDIT_DECRYPTION_CERT, DecryptionCert, Access::kWritable);
  // Takes four consecutive numbers from VM_EDIT_FONT_COLOR and three from
  // VM_EDIT_POSITION_PAGE_INDEX, so neither run may be split or reordered.
  AddStyleAndPosition(table, VM_EDIT_FONT_COLOR, VM_EDIT_POSITION_PAGE_INDEX);
  AddInputAndOutput(table, VM_EDIT_INPUT_DATA, VM_EDIT_OUTPUT_DATA, true);
  AddMedia(table);
  AddNewPage(table, VM_EDIT_NEW_PAGE_HANDLE);
  AddSelectedPage(table, VM_EDIT_SELECTED_PAGE_HANDLE);
}
// generate-members: end

/// The methods that add, remove and select pages, and that read and replace their text.
void AddEditPageMethods(MemberTable& table) {
  // The number after a lambda is the argument count that RunMethod demands before it runs the
  // lambda, so one that reads c.Int(1) needs a 2. Insert keeps an entry that already exists: a
  // number used twice stays with its first method, without any error. Appending a page is an
  // insertion at -1.
  table.methods.insert({
      {VM_EDIT_DO_APPEND_PAGE, {[](MethodCall& c) { return Engine(c).InsertPage(-1); }}},
      {VM_EDIT_DO_GET_DOCUMENT_TEXT,
       TextMethod(0,
                  [](MethodCall& c, ByteString& out) { return Engine(c).GetDocumentText(out); })},
      {VM_EDIT_DO_GET_PAGE_PROPERTY, PagePropertyMethod()},
      {VM_EDIT_DO_GET_PAGE_TEXT,
       TextMethod(
           1, [](MethodCall& c, ByteString& out) { return Engine(c).GetPageText(c.Int(0), out); })},
      {VM_EDIT_DO_INSERT_PAGE, {[](MethodCall& c) { return Engine(c).InsertPage(c.Int(0)); }, 1}},
      {VM_EDIT_DO_REMOVE_PAGE, {[](MethodCall& c) { return Engine(c).RemovePage(c.Int(0)); }, 1}},
      {VM_EDIT_DO_REMOVE_PAGES,
       {[](MethodCall& c) { return Engine(c).RemovePages(c.Int(0), c.Int(1)); }, 2}},
      {VM_EDIT_DO_REPLACE_DOCUMENT_TEXT,
       CountMethod<int64_t>(2,
                            [](MethodCall& c, int64_t& count) {
                              return Engine(c).ReplaceDocumentText(c.Text(0), c.Text(1), count);
                            })},
      {VM_EDIT_DO_REPLACE_PAGE_TEXT, CountMethod<int>(3,
                                                      [](MethodCall& c, int& count) {
                                                        return Engine(c).ReplacePageText(
                                                            c.Int(0), c.Text(1), c.Text(2), count);
                                                      })},
      {VM_EDIT_DO_SELECT_PAGE, {[](MethodCall& c) { return Engine(c).SelectPage(c.Int(0)); }, 1}},
  });
}

/// The methods that place text, drawings, images and attachments.
void AddEditContentMethods(MemberTable& table) {
  // A count covers the highest argument that is read, not how many are read:
  // VM_EDIT_DO_ADD_DRAWING reads only argument 1 and still needs a 2.
  table.methods.insert({
      {VM_EDIT_DO_SAVE_MEDIA,
       {[](MethodCall& c) { return Engine(c).SaveMedia(c.Int(0), c.Text(1)); }, 2}},
      {VM_EDIT_DO_SET_ALIGNMENT,
       {[](MethodCall& c) {
          // SetAlignment reports no status here, so the method succeeds once its arguments are
          // present.
          Engine(c).SetAlignment(c.Int(0), c.Int(1));
          return Status::Ok();
        },
        2}},
      {VM_EDIT_DO_SET_FONT,
       {[](MethodCall& c) { return Engine(c).SetFont(c.Text(0), c.Text(1), c.Text(2), c.Text(3)); },
        4}},
      {VM_EDIT_DO_SET_POSITION,
       {[](MethodCall& c) { return Engine(c).SetPositionOn(c.Int(0), c.Text(1), c.Text(2)); }, 3}},
      {VM_EDIT_DO_SET_TRANSFORM,
       {[](MethodCall& c) {
          // These copies own the texts while SetTransform reads them through views. Arguments 0
          // and 1 are passed singly and 2 to 6 as a list of five, which makes the seven that the
          // method demands.
          const ByteString x = c.Text(0), y = c.Text(1);
          const ByteString texts[5] = {c.Text(2), c.Text(3), c.Text(4), c.Text(5), c.Text(6)};
          return Engine(c).SetTransform(x.view(), y.view(),
                                        {texts[0].view(), texts[1].view(), texts[2].view(),
                                         texts[3].view(), texts[4].view()});
        },
        7}},
      {VM_EDIT_DO_ADD_ATTACHMENT,
       {[](MethodCall& c) { return Engine(c).AddAttachment(c.Text(0), c.Text(1)); }, 2}},
      {VM_EDIT_DO_REMOVE_ATTACHMENT,
       {[](MethodCall& c) { return Engine(c).RemoveAttachment(c.Int(0)); }, 1}},
      {VM_EDIT_DO_SAVE_ATTACHMENT,
       {[](MethodCall& c) { return Engine(c).SaveAttachment(c.Int(0), c.Text(1)); }, 2}},
      {VM_EDIT_DO_ADD_BITMAP,
       {[](MethodCall& c) {
          return Engine(c).AddBitmap(c.Text(0), c.Bytes(1), c.Int(2), c.Int(3));
        },
        4}},
      {VM_EDIT_DO_ADD_DRAWING, {[](MethodCall& c) { return Engine(c).AddDrawing(c.Bytes(1)); }, 2}},
      {VM_EDIT_DO_ADD_TEXT_BLOCK,
       {[](MethodCall& c) { return Engine(c).AddTextBlock(c.Text(0)); }, 1}},
  });
}

/// The methods of the document as a whole.
void AddEditDocumentMethods(MemberTable& table) {
  table.methods.insert({
      {VM_EDIT_DO_CLOSE, {[](MethodCall& c) { return Engine(c).Close(); }}},
      {VM_EDIT_DO_CONFIG, ConfigMethod()},
      {VM_EDIT_DO_CONVERT, {[](MethodCall& c) { return Engine(c).Convert(c.Text(0)); }, 1}},
      {VM_EDIT_DO_GET_DOCUMENT_PROPERTY,
       {.run =
            [](MethodCall& c) {
              ByteString answer;
              const Status status = Engine(c).GetDocumentProperty(c.Text(0), answer);
              // Unlike CountMethod, this answers only on success, so a failure hands the host no
              // text.
              if (status.ok()) c.Answer(answer);
              return status;
            },
        .argument_count = 1}},
      {VM_EDIT_DO_SET_DOCUMENT_PROPERTY,
       {[](MethodCall& c) { return Engine(c).SetDocumentProperty(c.Text(0), c.Text(1)); }, 2}},
      {VM_EDIT_DO_CREATE_NEW, {[](MethodCall& c) { return Engine(c).CreateNew(); }}},
      {VM_EDIT_DO_ENCRYPTED, EncryptedMethod()},
      {VM_EDIT_DO_OPEN, {[](MethodCall& c) { return Engine(c).Open(); }}},
      {VM_EDIT_DO_RESET, ResetMethod()},
      {VM_EDIT_DO_SET_INPUT_STREAM, StreamSetter(&IoSettings::input_stream)},
      {VM_EDIT_DO_SET_OUTPUT_STREAM, StreamSetter(&IoSettings::output_stream)},
  });
}

MemberTable BuildEditTable() {
  // The order of the events is part of the host's interface: Raise passes an event's position in
  // the table plus one, so as listed here kDocumentInfo is 1, kError 2 and kReplaceText 6. An
  // event put in the middle would renumber those after it, and one that the table lacks is not
  // raised at all. The factory runs once for each component, which owns its engine.
  MemberTable table = NewPdfTable([] { return std::make_unique<PdfEditEngine>(); },
                                  {Event::kDocumentInfo, Event::kError, Event::kLog,
                                   Event::kPassword, Event::kRecipientInfo, Event::kReplaceText});
  AddPDFEditProperties(table);

  AddEditPageMethods(table);
  AddEditContentMethods(table);
  AddEditDocumentMethods(table);
  return table;
}

}  // namespace

// Asks only for PdfEditEngineBase, so a table for another engine derived from it can use this too.
// The layout is fixed: colour, font name, size and style follow font_base, and page index, x and y
// follow position_base. The properties get no setters here.
void AddStyleAndPosition(MemberTable& table, int font_base, int position_base) {
  const auto engine = [](Call c) -> PdfEditEngineBase& { return c.engine<PdfEditEngineBase>(); };
  table.properties[font_base] =
      Computed([=](Call c) -> std::string_view { return engine(c).style().GetColorText(); });
  // The return type is spelled out because a lambda without one would return a copy of the
  // ByteString, not a reference to the text that the style holds.
  table.properties[font_base + 1] =
      Field([=](Call c) -> const ByteString& { return engine(c).style().font_name(); });
  table.properties[font_base + 2] =
      Computed([=](Call c) -> std::string_view { return engine(c).style().GetSizeText(); });
  table.properties[font_base + 3] =
      Field([=](Call c) -> const ByteString& { return engine(c).style().style(); });
  table.properties[position_base] =
      Computed([=](Call c) { return engine(c).position().GetPageIndex(); });
  table.properties[position_base + 1] =
      Computed([=](Call c) -> std::string_view { return engine(c).position().GetXText(); });
  table.properties[position_base + 2] =
      Computed([=](Call c) -> std::string_view { return engine(c).position().GetYText(); });
}

const MemberTable& PdfEditMembers() {
  // Built on the first call and only once, even if several threads arrive together, as the
  // language guarantees for a local static. It lasts until the program ends, which matters because
  // each ComponentObject keeps a reference to its table and not a copy.
  static const MemberTable table = BuildEditTable();
  return table;
}

}  // namespace vellumark
