// Inserts, removes and copies the pages of PDF documents, and reads and replaces their text.
#import "VellumarkDeclare.h"

@protocol VellumarkPDFEditDelegate <NSObject>
@optional
- (void)onDocumentInfo:(int)pageCount;
VM_DECLARE_CRYPT_EVENTS
- (void)onReplaceText:(int)
            pageIndex:(int)entryIndex
                     :(int)offset
                     :(NSString*)pattern
                     :(NSString**)substitute
                     :(int*)skip;
@end

@interface VellumarkPDFEdit : NSObject {
 @private
  VMFrame m_frame;
  id<VellumarkPDFEditDelegate> m_delegate;
  BOOL m_delegateHas[6];
}
+ (id)pdfedit;
VM_DECLARE_FRAME(VellumarkPDFEditDelegate)
// generate-members: begin
VM_DECLARE_ATTACHMENTS
VM_DECLARE_CERT(decryptionCert, DecryptionCert)
VM_D_TEXT_R(fontColor)
VM_D_TEXT_R(fontName)
VM_D_TEXT_R(fontSize)
VM_D_TEXT_R(fontStyle)
VM_D_DATA(inputData)
VM_D_TEXT(inputFile)
VM_D_INT(mediaCount)
VM_DI_TEXT_R(mediaContentType)
VM_DI_BYTES(mediaData, MediaData)
VM_DI_INT_R(mediaHeight)
VM_DI_LONG_R(mediaSize)
VM_DI_INT_R(mediaWidth)
VM_D_LONG(newPageHandle)
VM_D_INT_R(newPageRotate)
VM_D_DATA_R(outputData)
VM_D_TEXT(outputFile)
VM_D_BOOL(overwrite)
VM_D_TEXT(password)
VM_D_INT_R(positionPageIndex)
VM_D_TEXT_R(positionX)
VM_D_TEXT_R(positionY)
VM_D_LONG_R(selectedPageHandle)
VM_D_TEXT_R(selectedPageHeight)
VM_D_INT_R(selectedPageRotate)
VM_D_TEXT_R(selectedPageWidth)
// generate-members: end
// The new family: these two answer a string that the caller owns and releases.
- (NSString*)newPageHeight NS_RETURNS_RETAINED;
- (NSString*)newPageWidth NS_RETURNS_RETAINED;

- (void)addAttachment:(NSString*)fileName:(NSString*)description;
- (void)addBitmap:(NSString*)format:(NSData*)bitmapBytes:(int)width:(int)height;
- (void)addDrawing:(NSString*)format:(NSData*)drawingBytes;
- (void)addTextBlock:(NSString*)text;
- (void)appendPage;
- (void)close;
- (void)convert:(NSString*)format;
- (void)createNew;
- (BOOL)encrypted;
- (NSString*)getDocumentProperty:(NSString*)documentProperty;
- (NSString*)getDocumentText;
- (NSString*)getPageProperty:(int)pageIndex:(NSString*)pageProperty;
- (NSString*)getPageText:(int)pageIndex;
- (void)insertPage:(int)pageIndex;
- (void)open;
- (void)removeAttachment:(int)index;
- (void)removePage:(int)pageIndex;
- (void)removePages:(int)pageIndex:(int)count;
- (long long)replaceDocumentText:(NSString*)pattern:(NSString*)value;
- (int)replacePageText:(int)pageIndex:(NSString*)pattern:(NSString*)value;
- (void)reset;
- (void)saveAttachment:(int)index:(NSString*)fileName;
- (void)saveMedia:(int)index:(NSString*)fileName;
- (void)selectPage:(int)pageIndex;
- (void)setAlignment:(int)horizontalAlignment:(int)verticalAlignment;
- (void)setDocumentProperty:(NSString*)documentProperty:(NSString*)value;
- (void)setFont:(NSString*)name:(NSString*)size:(NSString*)style:(NSString*)color;
- (void)setPosition:(int)pageIndex:(NSString*)x:(NSString*)y;
- (void)setTransform:(NSString*)
        translationX:(NSString*)translationY
                    :(NSString*)scaleX
                    :(NSString*)scaleY
                    :(NSString*)rotation
                    :(NSString*)skewA
                    :(NSString*)skewB;

- (void)onDocumentInfo:(int)pageCount;
VM_DECLARE_CRYPT_EVENTS
- (void)onReplaceText:(int)
            pageIndex:(int)entryIndex
                     :(int)offset
                     :(NSString*)pattern
                     :(NSString**)substitute
                     :(int*)skip;
@end
