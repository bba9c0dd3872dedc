#import "VellumarkPDFForm.h"

#import "VellumarkEvents.h"

static const VMComponentAPI kPDFFormAPI = VM_COMPONENT_API(PDFForm);

enum { kPDFFormEvents = 5 };

@interface VellumarkPDFForm ()
- (VMFrame*)vmFrame;
@end

#define VM_EVENT_FRAME [object vmFrame]

static void PDFForm_Dispatch(id object, int event, void** argv, int* lengths, NSString** name) {
  (void)lengths;
  VellumarkPDFForm* o = object;
  switch (event) {
    case VM_FORM_EVENT_DOCUMENT_INFO:
      *name = @"DocumentInfo";
      [o onDocumentInfo:VM_EV_INT(0):VM_EV_INT(1)];
      break;
      VM_CRYPT_CASES(VM_FORM_EVENT_ERROR)
  }
}

VM_SINK_IMPL(PDFForm, kPDFFormAPI, kPDFFormEvents)

static SEL kPDFFormSelectors[kPDFFormEvents];

@implementation VellumarkPDFForm

+ (void)initialize {
  kPDFFormSelectors[0] = @selector(onDocumentInfo::);
  VM_CRYPT_SELECTORS(kPDFFormSelectors, VM_FORM_EVENT_ERROR)
}

VM_FRAME_IMPL(PDFForm, pdfform, kPDFFormAPI, VM_FORM_DO_CONFIG)
VM_DELEGATE_IMPL(VellumarkPDFFormDelegate, kPDFFormSelectors)

// generate-members: begin
VM_CERT(decryptionCert, DecryptionCert, VM_FORM_DECRYPTION_CERT)
VM_P_INT_R(fieldCount, VM_FORM_FIELD_COUNT)
VM_I_TEXT(fieldAction, FieldAction, VM_FORM_FIELD_ACTION)
VM_I_TEXT(fieldAltName, FieldAltName, VM_FORM_FIELD_ALT_NAME)
VM_I_TEXT(fieldCaption, FieldCaption, VM_FORM_FIELD_CAPTION)
VM_I_TEXT(fieldDefaultValue, FieldDefaultValue, VM_FORM_FIELD_DEFAULT_VALUE)
VM_I_TEXT(fieldName, FieldName, VM_FORM_FIELD_NAME)
VM_I_INT_R(fieldType, VM_FORM_FIELD_TYPE)
VM_I_TEXT_R(fieldFullName, VM_FORM_FIELD_FULL_NAME)
VM_I_TEXT(fieldHeight, FieldHeight, VM_FORM_FIELD_HEIGHT)
VM_I_INT(fieldMaxLen, FieldMaxLen, VM_FORM_FIELD_MAX_LEN)
VM_I_TEXT(fieldOffsetX, FieldOffsetX, VM_FORM_FIELD_OFFSET_X)
VM_I_TEXT(fieldOffsetY, FieldOffsetY, VM_FORM_FIELD_OFFSET_Y)
VM_I_TEXT(fieldOptions, FieldOptions, VM_FORM_FIELD_OPTIONS)
VM_I_INT_R(fieldPageIndex, VM_FORM_FIELD_PAGE_INDEX)
VM_I_BOOL_R(fieldTerminal, VM_FORM_FIELD_TERMINAL)
VM_I_TEXT(fieldValue, FieldValue, VM_FORM_FIELD_VALUE)
VM_I_BOOL(fieldVisible, FieldVisible, VM_FORM_FIELD_VISIBLE)
VM_I_TEXT(fieldWidth, FieldWidth, VM_FORM_FIELD_WIDTH)
VM_P_TEXT_R(fontColor, VM_FORM_FONT_COLOR)
VM_P_TEXT_R(fontName, VM_FORM_FONT_NAME)
VM_P_TEXT_R(fontSize, VM_FORM_FONT_SIZE)
VM_P_TEXT_R(fontStyle, VM_FORM_FONT_STYLE)
VM_P_DATA(inputData, InputData, VM_FORM_INPUT_DATA)
VM_P_TEXT(inputFile, InputFile, VM_FORM_INPUT_FILE)
VM_P_DATA_R(outputData, VM_FORM_OUTPUT_DATA)
VM_P_TEXT(outputFile, OutputFile, VM_FORM_OUTPUT_FILE)
VM_P_BOOL(overwrite, Overwrite, VM_FORM_OVERWRITE)
VM_P_TEXT(password, Password, VM_FORM_PASSWORD)
VM_P_INT_R(positionPageIndex, VM_FORM_POSITION_PAGE_INDEX)
VM_P_TEXT_R(positionX, VM_FORM_POSITION_X)
VM_P_TEXT_R(positionY, VM_FORM_POSITION_Y)
// generate-members: end

- (void)addBitmap:(NSString*)
           format:(NSData*)bitmapBytes
                 :(int)bitmapWidth
                 :(int)bitmapHeight
                 :(NSString*)scaleX
                 :(NSString*)scaleY {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, format);
  VMArgData(VM_F, &c, bitmapBytes);
  VMArgInt(&c, bitmapWidth);
  VMArgInt(&c, bitmapHeight);
  VMArgText(VM_F, &c, scaleX);
  VMArgText(VM_F, &c, scaleY);
  VMInvoke(VM_F, &c, VM_FORM_DO_ADD_BITMAP);
}

- (int)addButton:(NSString*)name:(NSString*)caption {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, name);
  VMArgText(VM_F, &c, caption);
  VMInvoke(VM_F, &c, VM_FORM_DO_ADD_BUTTON);
  return VMResultInt(&c);
}

- (void)addCaption:(NSString*)caption {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, caption);
  VMInvoke(VM_F, &c, VM_FORM_DO_ADD_CAPTION);
}

- (int)addCheckBox:(NSString*)name:(BOOL)defaultValue {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, name);
  VMArgBool(&c, defaultValue);
  VMInvoke(VM_F, &c, VM_FORM_DO_ADD_CHECK_BOX);
  return VMResultInt(&c);
}

- (int)addComboBox:(NSString*)name:(NSString*)options:(NSString*)defaultValue {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, name);
  VMArgText(VM_F, &c, options);
  VMArgText(VM_F, &c, defaultValue);
  VMInvoke(VM_F, &c, VM_FORM_DO_ADD_COMBO_BOX);
  return VMResultInt(&c);
}

- (void)addDrawing:(NSString*)format:(NSData*)drawingBytes:(NSString*)scaleX:(NSString*)scaleY {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, format);
  VMArgData(VM_F, &c, drawingBytes);
  VMArgText(VM_F, &c, scaleX);
  VMArgText(VM_F, &c, scaleY);
  VMInvoke(VM_F, &c, VM_FORM_DO_ADD_DRAWING);
}

- (int)addListBox:(NSString*)name:(NSString*)options:(NSString*)defaultValue {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, name);
  VMArgText(VM_F, &c, options);
  VMArgText(VM_F, &c, defaultValue);
  VMInvoke(VM_F, &c, VM_FORM_DO_ADD_LIST_BOX);
  return VMResultInt(&c);
}

- (void)addNewPage:(int)pageIndex {
  VM_CALL_BEGIN
  VMArgInt(&c, pageIndex);
  VMInvoke(VM_F, &c, VM_FORM_DO_ADD_NEW_PAGE);
}

- (int)addRadioButton:(NSString*)radioGroup:(NSString*)name:(BOOL)isDefaultButton {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, radioGroup);
  VMArgText(VM_F, &c, name);
  VMArgBool(&c, isDefaultButton);
  VMInvoke(VM_F, &c, VM_FORM_DO_ADD_RADIO_BUTTON);
  return VMResultInt(&c);
}

- (int)addTextBox:(NSString*)name:(NSString*)defaultValue:(BOOL)password {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, name);
  VMArgText(VM_F, &c, defaultValue);
  VMArgBool(&c, password);
  VMInvoke(VM_F, &c, VM_FORM_DO_ADD_TEXT_BOX);
  return VMResultInt(&c);
}

VM_DO_VOID(close, VM_FORM_DO_CLOSE)

VM_DO_VOID(createNew, VM_FORM_DO_CREATE_NEW)

VM_DO_BOOL(encrypted, VM_FORM_DO_ENCRYPTED)

- (int)findField:(NSString*)name {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, name);
  VMInvoke(VM_F, &c, VM_FORM_DO_FIND_FIELD);
  return VMResultInt(&c);
}

VM_DO_VOID(flatten, VM_FORM_DO_FLATTEN)

- (NSString*)getFieldProperty:(int)fieldIndex:(NSString*)fieldProperty {
  VM_CALL_BEGIN
  VMArgInt(&c, fieldIndex);
  VMArgText(VM_F, &c, fieldProperty);
  VMInvoke(VM_F, &c, VM_FORM_DO_GET_FIELD_PROPERTY);
  return VMResultText(VM_F, &c);
}

VM_GET_PAGE_PROPERTY(VM_FORM_DO_GET_PAGE_PROPERTY)

VM_DO_VOID(open, VM_FORM_DO_OPEN)

- (void)removeField:(int)index {
  VM_CALL_BEGIN
  VMArgInt(&c, index);
  VMInvoke(VM_F, &c, VM_FORM_DO_REMOVE_FIELD);
}

- (void)removeFieldByName:(NSString*)name {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, name);
  VMInvoke(VM_F, &c, VM_FORM_DO_REMOVE_FIELD_BY_NAME);
}

VM_DO_VOID(reset, VM_FORM_DO_RESET)

- (void)setFieldProperty:(int)fieldIndex:(NSString*)fieldProperty:(NSString*)value {
  VM_CALL_BEGIN
  VMArgInt(&c, fieldIndex);
  VMArgText(VM_F, &c, fieldProperty);
  VMArgText(VM_F, &c, value);
  VMInvoke(VM_F, &c, VM_FORM_DO_SET_FIELD_PROPERTY);
}

VM_SET_FONT(VM_FORM_DO_SET_FONT)

- (void)setPage:(int)pageIndex {
  VM_CALL_BEGIN
  VMArgInt(&c, pageIndex);
  VMInvoke(VM_F, &c, VM_FORM_DO_SET_PAGE);
}

- (void)setPosition:(NSString*)x:(NSString*)y {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, x);
  VMArgText(VM_F, &c, y);
  VMInvoke(VM_F, &c, VM_FORM_DO_SET_POSITION);
}

- (void)onDocumentInfo:(int)pageCount:(int)signatureCount {
  if (VM_DELEGATE_HAS(VM_FORM_EVENT_DOCUMENT_INFO))
    [m_delegate onDocumentInfo:pageCount:signatureCount];
}

VM_CRYPT_FORWARDERS(VM_FORM_EVENT_ERROR)

@end
