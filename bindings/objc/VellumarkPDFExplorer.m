#import "VellumarkPDFExplorer.h"

#import "VellumarkFrame.h"

static const VMComponentAPI kPDFExplorerAPI = VM_COMPONENT_API(PDFExplorer);

enum { kPDFExplorerEvents = 2 };

@interface VellumarkPDFExplorer ()
- (VMFrame*)vmFrame;
@end

#define VM_EVENT_FRAME [object vmFrame]

static void PDFExplorer_Dispatch(id object, int event, void** argv, int* lengths, NSString** name) {
  (void)lengths;
  VellumarkPDFExplorer* o = object;
  switch (event) { VM_ERROR_LOG_CASES(VM_EXPLORER_EVENT_ERROR, VM_EXPLORER_EVENT_LOG) }
}

VM_SINK_IMPL(PDFExplorer, kPDFExplorerAPI, kPDFExplorerEvents)

static SEL kPDFExplorerSelectors[kPDFExplorerEvents];

// clang-format off
// generate-members: begin PDFObject
#define VM_OBJECT_LIST(p, P, count) \
  VM_P_INT_R(p##Count, count) \
  VM_I_BOOL_R(p##Container, (count) + 1 + VM_OBJECT_CONTAINER) \
  VM_I_INT_R(p##Disposition, (count) + 1 + VM_OBJECT_DISPOSITION) \
  VM_I_INT_R(p##ElementCount, (count) + 1 + VM_OBJECT_ELEMENT_COUNT) \
  VM_I_INT_R(p##GenNumber, (count) + 1 + VM_OBJECT_GEN_NUMBER) \
  VM_I_TEXT_R(p##Keys, (count) + 1 + VM_OBJECT_KEYS) \
  VM_I_INT_R(p##ObjectNumber, (count) + 1 + VM_OBJECT_OBJECT_NUMBER) \
  VM_I_INT_R(p##ObjectType, (count) + 1 + VM_OBJECT_OBJECT_TYPE) \
  VM_I_LONG_R(p##Offset, (count) + 1 + VM_OBJECT_OFFSET) \
  VM_I_TEXT_R(p##Path, (count) + 1 + VM_OBJECT_PATH) \
  VM_I_LONG_R(p##Size, (count) + 1 + VM_OBJECT_SIZE) \
  VM_I_TEXT(p##Value, P##Value, (count) + 1 + VM_OBJECT_VALUE)
// generate-members: end
// clang-format on

@implementation VellumarkPDFExplorer

+ (void)initialize {
  kPDFExplorerSelectors[0] = @selector(onError::);
  kPDFExplorerSelectors[1] = @selector(onLog:::);
}

VM_FRAME_IMPL(PDFExplorer, pdfexplorer, kPDFExplorerAPI, VM_EXPLORER_DO_CONFIG)
VM_DELEGATE_IMPL(VellumarkPDFExplorerDelegate, kPDFExplorerSelectors)

// generate-members: begin
VM_P_DATA(inputData, InputData, VM_EXPLORER_INPUT_DATA)
VM_P_TEXT(inputFile, InputFile, VM_EXPLORER_INPUT_FILE)
VM_P_DATA_R(outputData, VM_EXPLORER_OUTPUT_DATA)
VM_P_TEXT(outputFile, OutputFile, VM_EXPLORER_OUTPUT_FILE)
VM_P_BOOL(overwrite, Overwrite, VM_EXPLORER_OVERWRITE)
VM_OBJECT_LIST(rootObject, RootObject, VM_EXPLORER_ROOT_OBJECT_COUNT)
VM_OBJECT_LIST(selectedObject, SelectedObject, VM_EXPLORER_SELECTED_OBJECT_COUNT)
// generate-members: end

- (NSString*)addContainer:(NSString*)
                 basePath:(NSString*)objectName
                         :(BOOL)dictionary
                         :(BOOL)indirect {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, basePath);
  VMArgText(VM_F, &c, objectName);
  VMArgBool(&c, dictionary);
  VMArgBool(&c, indirect);
  VMInvoke(VM_F, &c, VM_EXPLORER_DO_ADD_CONTAINER);
  return VMResultText(VM_F, &c);
}

- (NSString*)addObject:(NSString*)
              basePath:(int)objectType
                      :(NSString*)objectName
                      :(NSString*)value
                      :(BOOL)indirect {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, basePath);
  VMArgInt(&c, objectType);
  VMArgText(VM_F, &c, objectName);
  VMArgText(VM_F, &c, value);
  VMArgBool(&c, indirect);
  VMInvoke(VM_F, &c, VM_EXPLORER_DO_ADD_OBJECT);
  return VMResultText(VM_F, &c);
}

// The three-text adders share one shape.
static NSString* AddThree(VMFrame* f, int method, NSString* a, NSString* b, NSString* v) {
  VM_CALL_BEGIN
  VMArgText(f, &c, a);
  VMArgText(f, &c, b);
  VMArgText(f, &c, v);
  VMInvoke(f, &c, method);
  return VMResultText(f, &c);
}

- (NSString*)addOpaque:(NSString*)basePath:(NSString*)objectName:(NSString*)value {
  return AddThree(VM_F, VM_EXPLORER_DO_ADD_OPAQUE, basePath, objectName, value);
}

- (NSString*)addPrimitive:(NSString*)basePath:(NSString*)objectName:(NSString*)value {
  return AddThree(VM_F, VM_EXPLORER_DO_ADD_PRIMITIVE, basePath, objectName, value);
}

- (NSString*)addReference:(NSString*)basePath:(NSString*)objectName:(NSString*)refPath {
  return AddThree(VM_F, VM_EXPLORER_DO_ADD_REFERENCE, basePath, objectName, refPath);
}

- (NSString*)addStream:(NSString*)basePath:(NSString*)objectName:(NSData*)value {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, basePath);
  VMArgText(VM_F, &c, objectName);
  VMArgData(VM_F, &c, value);
  VMInvoke(VM_F, &c, VM_EXPLORER_DO_ADD_STREAM);
  return VMResultText(VM_F, &c);
}

VM_DO_VOID(close, VM_EXPLORER_DO_CLOSE)
VM_DO_VOID(createNew, VM_EXPLORER_DO_CREATE_NEW)
VM_DO_VOID(open, VM_EXPLORER_DO_OPEN)
VM_DO_VOID(reset, VM_EXPLORER_DO_RESET)

- (NSData*)getObjectData:(NSString*)path {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, path);
  VMInvoke(VM_F, &c, VM_EXPLORER_DO_GET_OBJECT_DATA);
  return VMResultData(&c);
}

- (void)removeObject:(NSString*)path {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, path);
  VMInvoke(VM_F, &c, VM_EXPLORER_DO_REMOVE_OBJECT);
}

- (void)select:(NSString*)filter:(BOOL)clearExistingSelection {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, filter);
  VMArgBool(&c, clearExistingSelection);
  VMInvoke(VM_F, &c, VM_EXPLORER_DO_SELECT);
}

- (void)setObjectData:(NSString*)path:(NSData*)value {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, path);
  VMArgData(VM_F, &c, value);
  VMInvoke(VM_F, &c, VM_EXPLORER_DO_SET_OBJECT_DATA);
}

VM_ERROR_LOG_FORWARDERS(VM_EXPLORER_EVENT_ERROR, VM_EXPLORER_EVENT_LOG)

@end
