// Reads and changes the objects of a PDF document by path.
#import "VellumarkDeclare.h"

@protocol VellumarkPDFExplorerDelegate <NSObject>
@optional
- (void)onError:(int)errorCode:(NSString*)description;
- (void)onLog:(int)logLevel:(NSString*)message:(NSString*)logType;
@end

// The fields of an object of a list; only its value can be set.
// clang-format off
// generate-members: begin PDFObject
#define VM_DECLARE_OBJECT_LIST(p, P) \
  VM_D_INT_R(p##Count) \
  VM_DI_BOOL_R(p##Container) \
  VM_DI_INT_R(p##Disposition) \
  VM_DI_INT_R(p##ElementCount) \
  VM_DI_INT_R(p##GenNumber) \
  VM_DI_TEXT_R(p##Keys) \
  VM_DI_INT_R(p##ObjectNumber) \
  VM_DI_INT_R(p##ObjectType) \
  VM_DI_LONG_R(p##Offset) \
  VM_DI_TEXT_R(p##Path) \
  VM_DI_LONG_R(p##Size) \
  VM_DI_TEXT(p##Value, P##Value)
// generate-members: end
// clang-format on

@interface VellumarkPDFExplorer : NSObject {
 @private
  VMFrame m_frame;
  id<VellumarkPDFExplorerDelegate> m_delegate;
  BOOL m_delegateHas[2];
}
+ (id)pdfexplorer;
VM_DECLARE_FRAME(VellumarkPDFExplorerDelegate)
// generate-members: begin
VM_D_DATA(inputData)
VM_D_TEXT(inputFile)
VM_D_DATA_R(outputData)
VM_D_TEXT(outputFile)
VM_D_BOOL(overwrite)
VM_DECLARE_OBJECT_LIST(rootObject, RootObject)
VM_DECLARE_OBJECT_LIST(selectedObject, SelectedObject)
// generate-members: end

- (NSString*)addContainer:(NSString*)basePath:(NSString*)objectName:(BOOL)dictionary:(BOOL)indirect;
- (NSString*)addObject:(NSString*)
              basePath:(int)objectType
                      :(NSString*)objectName
                      :(NSString*)value
                      :(BOOL)indirect;
- (NSString*)addOpaque:(NSString*)basePath:(NSString*)objectName:(NSString*)value;
- (NSString*)addPrimitive:(NSString*)basePath:(NSString*)objectName:(NSString*)value;
- (NSString*)addReference:(NSString*)basePath:(NSString*)objectName:(NSString*)refPath;
- (NSString*)addStream:(NSString*)basePath:(NSString*)objectName:(NSData*)value;
- (void)close;
- (void)createNew;
- (NSData*)getObjectData:(NSString*)path;
- (void)open;
- (void)removeObject:(NSString*)path;
- (void)reset;
- (void)select:(NSString*)filter:(BOOL)clearExistingSelection;
- (void)setObjectData:(NSString*)path:(NSData*)value;

- (void)onError:(int)errorCode:(NSString*)description;
- (void)onLog:(int)logLevel:(NSString*)message:(NSString*)logType;
@end
