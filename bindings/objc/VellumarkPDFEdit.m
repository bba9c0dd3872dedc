#import "VellumarkPDFEdit.h"

#import "VellumarkEvents.h"

static const VMComponentAPI kPDFEditAPI = VM_COMPONENT_API(PDFEdit);

enum { kPDFEditEvents = 6, kSubstituteSlot = 4, kSkipSlot = 5 };

@interface VellumarkPDFEdit ()
- (VMFrame*)vmFrame;
@end

#define VM_EVENT_FRAME f

// The substitute of ReplaceText is an event string record of the C interface: it is read before
// the handler and written back, as the record's own copy, whatever the handler did.
static void ReplaceText(VellumarkPDFEdit* o, const VMFrame* f, void** argv) {
  void* record = argv[kSubstituteSlot];
  NSString* substitute = VMEventText(f, Vellumark_EvtStr(record, VM_EVTSTR_GET, NULL, 1));
  [[substitute retain] autorelease];
  int skip = VMSlotLow(argv, kSkipSlot);
  @try {
    [o onReplaceText:VM_EV_INT(0):VM_EV_INT(1):VM_EV_INT(2):VM_EV_TEXT(3):&substitute:&skip];
  } @finally {
    VMStoreLow(argv, kSkipSlot, skip);
    Vellumark_EvtStr(record, VM_EVTSTR_SET_COPY, VMToCLossy(f, substitute), 1);
  }
}

static void PDFEdit_Dispatch(id object, int event, void** argv, int* lengths, NSString** name) {
  (void)lengths;
  VellumarkPDFEdit* o = object;
  const VMFrame* f = [o vmFrame];
  switch (event) {
    case VM_EDIT_EVENT_DOCUMENT_INFO:
      *name = @"DocumentInfo";
      [o onDocumentInfo:VM_EV_INT(0)];
      break;
      VM_CRYPT_CASES(VM_EDIT_EVENT_ERROR)
    case VM_EDIT_EVENT_REPLACE_TEXT:
      *name = @"ReplaceText";
      ReplaceText(o, f, argv);
      break;
  }
}

VM_SINK_IMPL(PDFEdit, kPDFEditAPI, kPDFEditEvents)

static SEL kPDFEditSelectors[kPDFEditEvents];

@implementation VellumarkPDFEdit

+ (void)initialize {
  kPDFEditSelectors[0] = @selector(onDocumentInfo:);
  VM_CRYPT_SELECTORS(kPDFEditSelectors, VM_EDIT_EVENT_ERROR)
  kPDFEditSelectors[5] = @selector(onReplaceText:: :: ::);
}

VM_FRAME_IMPL(PDFEdit, pdfedit, kPDFEditAPI, VM_EDIT_DO_CONFIG)
VM_DELEGATE_IMPL(VellumarkPDFEditDelegate, kPDFEditSelectors)

// generate-members: begin
VM_ATTACHMENTS(VM_EDIT_ATTACHMENT_COUNT)
VM_CERT(decryptionCert, DecryptionCert, VM_EDIT_DECRYPTION_CERT)
VM_P_TEXT_R(fontColor, VM_EDIT_FONT_COLOR)
VM_P_TEXT_R(fontName, VM_EDIT_FONT_NAME)
VM_P_TEXT_R(fontSize, VM_EDIT_FONT_SIZE)
VM_P_TEXT_R(fontStyle, VM_EDIT_FONT_STYLE)
VM_P_DATA(inputData, InputData, VM_EDIT_INPUT_DATA)
VM_P_TEXT(inputFile, InputFile, VM_EDIT_INPUT_FILE)
VM_P_INT(mediaCount, MediaCount, VM_EDIT_MEDIA_COUNT)
VM_I_TEXT_R(mediaContentType, VM_EDIT_MEDIA_CONTENT_TYPE)
VM_I_BYTES(mediaData, MediaData, VM_EDIT_MEDIA_DATA)
VM_I_INT_R(mediaHeight, VM_EDIT_MEDIA_HEIGHT)
VM_I_LONG_R(mediaSize, VM_EDIT_MEDIA_SIZE)
VM_I_INT_R(mediaWidth, VM_EDIT_MEDIA_WIDTH)
VM_P_LONG(newPageHandle, NewPageHandle, VM_EDIT_NEW_PAGE_HANDLE)
// generate-members: end
- (NSString*)newPageHeight {
  return [VMGetText(VM_F, VM_EDIT_NEW_PAGE_HEIGHT, 0) retain];
}
// generate-members: begin 2
VM_P_INT_R(newPageRotate, VM_EDIT_NEW_PAGE_ROTATE)
// generate-members: end
- (NSString*)newPageWidth {
  return [VMGetText(VM_F, VM_EDIT_NEW_PAGE_WIDTH, 0) retain];
}
// generate-members: begin 3
VM_P_DATA_R(outputData, VM_EDIT_OUTPUT_DATA)
VM_P_TEXT(outputFile, OutputFile, VM_EDIT_OUTPUT_FILE)
VM_P_BOOL(overwrite, Overwrite, VM_EDIT_OVERWRITE)
VM_P_TEXT(password, Password, VM_EDIT_PASSWORD)
VM_P_INT_R(positionPageIndex, VM_EDIT_POSITION_PAGE_INDEX)
VM_P_TEXT_R(positionX, VM_EDIT_POSITION_X)
VM_P_TEXT_R(positionY, VM_EDIT_POSITION_Y)
VM_P_LONG_R(selectedPageHandle, VM_EDIT_SELECTED_PAGE_HANDLE)
VM_P_TEXT_R(selectedPageHeight, VM_EDIT_SELECTED_PAGE_HEIGHT)
VM_P_INT_R(selectedPageRotate, VM_EDIT_SELECTED_PAGE_ROTATE)
VM_P_TEXT_R(selectedPageWidth, VM_EDIT_SELECTED_PAGE_WIDTH)
// generate-members: end

VM_ADD_ATTACHMENT(VM_EDIT_DO_ADD_ATTACHMENT)

- (void)addBitmap:(NSString*)format:(NSData*)bitmapBytes:(int)width:(int)height {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, format);
  VMArgData(VM_F, &c, bitmapBytes);
  VMArgInt(&c, width);
  VMArgInt(&c, height);
  VMInvoke(VM_F, &c, VM_EDIT_DO_ADD_BITMAP);
}

- (void)addDrawing:(NSString*)format:(NSData*)drawingBytes {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, format);
  VMArgData(VM_F, &c, drawingBytes);
  VMInvoke(VM_F, &c, VM_EDIT_DO_ADD_DRAWING);
}

- (void)addTextBlock:(NSString*)text {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, text);
  VMInvoke(VM_F, &c, VM_EDIT_DO_ADD_TEXT_BLOCK);
}

VM_DO_VOID(appendPage, VM_EDIT_DO_APPEND_PAGE)

VM_DO_VOID(close, VM_EDIT_DO_CLOSE)

- (void)convert:(NSString*)format {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, format);
  VMInvoke(VM_F, &c, VM_EDIT_DO_CONVERT);
}

VM_DO_VOID(createNew, VM_EDIT_DO_CREATE_NEW)

VM_DO_BOOL(encrypted, VM_EDIT_DO_ENCRYPTED)

- (NSString*)getDocumentProperty:(NSString*)documentProperty {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, documentProperty);
  VMInvoke(VM_F, &c, VM_EDIT_DO_GET_DOCUMENT_PROPERTY);
  return VMResultText(VM_F, &c);
}

VM_DO_TEXT(getDocumentText, VM_EDIT_DO_GET_DOCUMENT_TEXT)

VM_GET_PAGE_PROPERTY(VM_EDIT_DO_GET_PAGE_PROPERTY)

- (NSString*)getPageText:(int)pageIndex {
  VM_CALL_BEGIN
  VMArgInt(&c, pageIndex);
  VMInvoke(VM_F, &c, VM_EDIT_DO_GET_PAGE_TEXT);
  return VMResultText(VM_F, &c);
}

- (void)insertPage:(int)pageIndex {
  VM_CALL_BEGIN
  VMArgInt(&c, pageIndex);
  VMInvoke(VM_F, &c, VM_EDIT_DO_INSERT_PAGE);
}

VM_DO_VOID(open, VM_EDIT_DO_OPEN)

VM_REMOVE_ATTACHMENT(VM_EDIT_DO_REMOVE_ATTACHMENT)

- (void)removePage:(int)pageIndex {
  VM_CALL_BEGIN
  VMArgInt(&c, pageIndex);
  VMInvoke(VM_F, &c, VM_EDIT_DO_REMOVE_PAGE);
}

- (void)removePages:(int)pageIndex:(int)count {
  VM_CALL_BEGIN
  VMArgInt(&c, pageIndex);
  VMArgInt(&c, count);
  VMInvoke(VM_F, &c, VM_EDIT_DO_REMOVE_PAGES);
}

- (long long)replaceDocumentText:(NSString*)pattern:(NSString*)value {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, pattern);
  VMArgText(VM_F, &c, value);
  VMInvoke(VM_F, &c, VM_EDIT_DO_REPLACE_DOCUMENT_TEXT);
  return VMResultLong(&c);
}

- (int)replacePageText:(int)pageIndex:(NSString*)pattern:(NSString*)value {
  VM_CALL_BEGIN
  VMArgInt(&c, pageIndex);
  VMArgText(VM_F, &c, pattern);
  VMArgText(VM_F, &c, value);
  VMInvoke(VM_F, &c, VM_EDIT_DO_REPLACE_PAGE_TEXT);
  return VMResultInt(&c);
}

VM_DO_VOID(reset, VM_EDIT_DO_RESET)

VM_SAVE_ATTACHMENT(VM_EDIT_DO_SAVE_ATTACHMENT)

- (void)saveMedia:(int)index:(NSString*)fileName {
  VM_CALL_BEGIN
  VMArgInt(&c, index);
  VMArgText(VM_F, &c, fileName);
  VMInvoke(VM_F, &c, VM_EDIT_DO_SAVE_MEDIA);
}

- (void)selectPage:(int)pageIndex {
  VM_CALL_BEGIN
  VMArgInt(&c, pageIndex);
  VMInvoke(VM_F, &c, VM_EDIT_DO_SELECT_PAGE);
}

- (void)setAlignment:(int)horizontalAlignment:(int)verticalAlignment {
  VM_CALL_BEGIN
  VMArgInt(&c, horizontalAlignment);
  VMArgInt(&c, verticalAlignment);
  VMInvoke(VM_F, &c, VM_EDIT_DO_SET_ALIGNMENT);
}

- (void)setDocumentProperty:(NSString*)documentProperty:(NSString*)value {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, documentProperty);
  VMArgText(VM_F, &c, value);
  VMInvoke(VM_F, &c, VM_EDIT_DO_SET_DOCUMENT_PROPERTY);
}

VM_SET_FONT(VM_EDIT_DO_SET_FONT)

- (void)setPosition:(int)pageIndex:(NSString*)x:(NSString*)y {
  VM_CALL_BEGIN
  VMArgInt(&c, pageIndex);
  VMArgText(VM_F, &c, x);
  VMArgText(VM_F, &c, y);
  VMInvoke(VM_F, &c, VM_EDIT_DO_SET_POSITION);
}

- (void)setTransform:(NSString*)
        translationX:(NSString*)translationY
                    :(NSString*)scaleX
                    :(NSString*)scaleY
                    :(NSString*)rotation
                    :(NSString*)skewA
                    :(NSString*)skewB {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, translationX);
  VMArgText(VM_F, &c, translationY);
  VMArgText(VM_F, &c, scaleX);
  VMArgText(VM_F, &c, scaleY);
  VMArgText(VM_F, &c, rotation);
  VMArgText(VM_F, &c, skewA);
  VMArgText(VM_F, &c, skewB);
  VMInvoke(VM_F, &c, VM_EDIT_DO_SET_TRANSFORM);
}

- (void)onDocumentInfo:(int)pageCount {
  if (VM_DELEGATE_HAS(VM_EDIT_EVENT_DOCUMENT_INFO)) [m_delegate onDocumentInfo:pageCount];
}

VM_CRYPT_FORWARDERS(VM_EDIT_EVENT_ERROR)

- (void)onReplaceText:(int)
            pageIndex:(int)entryIndex
                     :(int)offset
                     :(NSString*)pattern
                     :(NSString**)substitute
                     :(int*)skip {
  if (VM_DELEGATE_HAS(VM_EDIT_EVENT_REPLACE_TEXT))
    [m_delegate onReplaceText:pageIndex:entryIndex:offset:pattern:substitute:skip];
}

@end
