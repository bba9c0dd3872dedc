// Makes, fills in and flattens the interactive forms of PDF documents.
#import "VellumarkDeclare.h"

@protocol VellumarkPDFFormDelegate <NSObject>
@optional
- (void)onDocumentInfo:(int)pageCount:(int)signatureCount;
VM_DECLARE_CRYPT_EVENTS
@end

@interface VellumarkPDFForm : NSObject {
 @private
  VMFrame m_frame;
  id<VellumarkPDFFormDelegate> m_delegate;
  BOOL m_delegateHas[5];
}
+ (id)pdfform;
VM_DECLARE_FRAME(VellumarkPDFFormDelegate)
// generate-members: begin
VM_DECLARE_CERT(decryptionCert, DecryptionCert)
VM_D_INT_R(fieldCount)
VM_DI_TEXT(fieldAction, FieldAction)
VM_DI_TEXT(fieldAltName, FieldAltName)
VM_DI_TEXT(fieldCaption, FieldCaption)
VM_DI_TEXT(fieldDefaultValue, FieldDefaultValue)
VM_DI_TEXT(fieldName, FieldName)
VM_DI_INT_R(fieldType)
VM_DI_TEXT_R(fieldFullName)
VM_DI_TEXT(fieldHeight, FieldHeight)
VM_DI_INT(fieldMaxLen, FieldMaxLen)
VM_DI_TEXT(fieldOffsetX, FieldOffsetX)
VM_DI_TEXT(fieldOffsetY, FieldOffsetY)
VM_DI_TEXT(fieldOptions, FieldOptions)
VM_DI_INT_R(fieldPageIndex)
VM_DI_BOOL_R(fieldTerminal)
VM_DI_TEXT(fieldValue, FieldValue)
VM_DI_BOOL(fieldVisible, FieldVisible)
VM_DI_TEXT(fieldWidth, FieldWidth)
VM_D_TEXT_R(fontColor)
VM_D_TEXT_R(fontName)
VM_D_TEXT_R(fontSize)
VM_D_TEXT_R(fontStyle)
VM_D_DATA(inputData)
VM_D_TEXT(inputFile)
VM_D_DATA_R(outputData)
VM_D_TEXT(outputFile)
VM_D_BOOL(overwrite)
VM_D_TEXT(password)
VM_D_INT_R(positionPageIndex)
VM_D_TEXT_R(positionX)
VM_D_TEXT_R(positionY)
// generate-members: end

- (void)addBitmap:(NSString*)
           format:(NSData*)bitmapBytes
                 :(int)bitmapWidth
                 :(int)bitmapHeight
                 :(NSString*)scaleX
                 :(NSString*)scaleY;
- (int)addButton:(NSString*)name:(NSString*)caption;
- (void)addCaption:(NSString*)caption;
- (int)addCheckBox:(NSString*)name:(BOOL)defaultValue;
- (int)addComboBox:(NSString*)name:(NSString*)options:(NSString*)defaultValue;
- (void)addDrawing:(NSString*)format:(NSData*)drawingBytes:(NSString*)scaleX:(NSString*)scaleY;
- (int)addListBox:(NSString*)name:(NSString*)options:(NSString*)defaultValue;
- (void)addNewPage:(int)pageIndex;
- (int)addRadioButton:(NSString*)radioGroup:(NSString*)name:(BOOL)isDefaultButton;
- (int)addTextBox:(NSString*)name:(NSString*)defaultValue:(BOOL)password;
- (void)close;
- (void)createNew;
- (BOOL)encrypted;
- (int)findField:(NSString*)name;
- (void)flatten;
- (NSString*)getFieldProperty:(int)fieldIndex:(NSString*)fieldProperty;
- (NSString*)getPageProperty:(int)pageIndex:(NSString*)pageProperty;
- (void)open;
- (void)removeField:(int)index;
- (void)removeFieldByName:(NSString*)name;
- (void)reset;
- (void)setFieldProperty:(int)fieldIndex:(NSString*)fieldProperty:(NSString*)value;
- (void)setFont:(NSString*)name:(NSString*)size:(NSString*)style:(NSString*)color;
- (void)setPage:(int)pageIndex;
- (void)setPosition:(NSString*)x:(NSString*)y;

- (void)onDocumentInfo:(int)pageCount:(int)signatureCount;
VM_DECLARE_CRYPT_EVENTS
@end
