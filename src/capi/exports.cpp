// The functions of vellumark.h.

#include <new>

#include "capi/component_object.h"
#include "capi/event_string.h"
#include "capi/members.h"
#include "pdf/errors.h"

namespace vellumark {
namespace {

// A missing handle gets the out-of-memory code because running out of memory is what makes Create
// return null.
constexpr int kNoHandle = error::kOutOfMemory.code();
// Returned when a call is not admitted to the component, and when Destroy cannot claim it.
constexpr int kBusy = error::kPdfInternal.code();

// The cast checks nothing, so callers have to rule out a null handle first, as Destroy and Enter
// do.
ComponentObject& Component(void* handle) { return *static_cast<ComponentObject*>(handle); }

// Takes the table function uncalled, so that the table is built inside the try block. If memory
// runs out while it is built, the host gets null, and the next Create starts the build again.
void* Create(const MemberTable& (*members)(), HostCallback host) {
  try {
    // release passes ownership to the host, which gives it back through Destroy.
    return std::make_unique<ComponentObject>(members(), host).release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// A null handle passes through as success, since the unique_ptr then has nothing to delete.
int Destroy(void* handle) {
  // The claim must succeed before the unique_ptr takes the object; otherwise the early return
  // would delete a component that is still in use.
  if (handle && !Component(handle).ClaimForDestroy()) return kBusy;
  const std::unique_ptr<ComponentObject> owned(static_cast<ComponentObject*>(handle));
  return 0;
}

/// Every call on a handle but Destroy: `call` runs on a handle that this thread may use;
/// `refused` answers without touching it, when there is none or another thread's call runs.
template <typename Call, typename Refuse>
auto Enter(void* handle, Call call, Refuse refused) {
  // The return type is deduced from both return statements, so refused has to return the same type
  // that the conditional below yields. That is why calls with a code use Refused and calls with a
  // text use RefusedText.
  if (!handle) return refused(false);
  // A named local, so that the entry lasts until the result of call has been computed; a temporary
  // would be gone before call starts.
  const ComponentObject::Entry entry(Component(handle));
  return entry.admitted() ? call(Component(handle)) : refused(true);
}

/// The answers of a refused call that returns a code, and of one that returns a text.
int Refused(bool busy) { return busy ? kBusy : kNoHandle; }
// The busy text is a constant of the class, so it can be returned without reading the component
// that another thread is using.
const char* RefusedText(bool busy) { return busy ? ComponentObject::kBusyText : nullptr; }

// Writes sizeof(T) bytes, so the type of the argument decides how much room the host must provide:
// eight bytes for an int64_t position, for instance. memcpy also copes with an unaligned result,
// and a null result is skipped but still counts as success.
template <typename T>
int Store(void* result, T value) {
  if (result) std::memcpy(result, &value, sizeof value);
  return 0;
}

int DriveStream(DataStream& stream, int op, const VellumarkStreamArguments* arguments,
                void* result) {
  // Read, write and seek need these arguments; the other operations ignore them, so null is fine
  // there. A count of zero is accepted.
  const bool has_buffer = arguments && arguments->pointer && arguments->count >= 0;
  const std::span<char> buffer =
      has_buffer ? std::span(static_cast<char*>(arguments->pointer), arguments->count)
                 : std::span<char>();
  switch (op) {
    case VM_STREAM_READ:
      return has_buffer ? static_cast<int>(stream.Read(buffer)) : -1;
    case VM_STREAM_WRITE:
      return has_buffer ? static_cast<int>(stream.Write({buffer.data(), buffer.size()})) : -1;
    case VM_STREAM_SEEK: {
      // For a seek, count carries the origin and pointer leads to the offset. Negative counts have
      // already failed has_buffer, so this comparison completes the range check that the cast to
      // SeekOrigin relies on.
      if (!has_buffer || arguments->count > static_cast<int>(SeekOrigin::kEnd)) return -1;
      const int64_t position = stream.Seek(*static_cast<const int64_t*>(arguments->pointer),
                                           static_cast<SeekOrigin>(arguments->count));
      // The new position may not fit the int return value, so it goes to result and the function
      // returns 0.
      return position < 0 ? -1 : Store(result, position);
    }
    case VM_STREAM_CLOSE: {
      // Close runs even if the flush failed, so the stream does not stay open. The first failure
      // wins: a failed flush hides the outcome of the close, and after a good flush the code of
      // the close is returned.
      const Status flushed = stream.Flush();
      const Status closed = stream.Close();
      return (flushed.ok() ? closed : flushed).code();
    }
    case VM_STREAM_IS_SEEKABLE:
      return Store(result, stream.IsSeekable());
    case VM_STREAM_SIZE:
      return Store(result, stream.GetSize());
    case VM_STREAM_LAST_ERROR:
      // What is stored is the pointer to a literal, not its characters, so the host must not free
      // it.
      return Store<const char*>(result, "");
    case VM_STREAM_LAST_ERROR_CODE:
      return Store(result, 0);
    default:
      return 0;
  }
}

// Closing nothing succeeds, and the queries for seekability and errors are answered so that the
// host can learn what is wrong. Everything else, including read, write, seek and size, gives -1.
int AnswerForNullStream(int op, void* result) {
  switch (op) {
    case VM_STREAM_CLOSE:
      return 0;
    case VM_STREAM_IS_SEEKABLE:
      return Store(result, false);
    case VM_STREAM_LAST_ERROR:
      return Store<const char*>(result, "Invalid stream pointer.");
    case VM_STREAM_LAST_ERROR_CODE:
      return Store(result, -1);
    default:
      return -1;
  }
}

}  // namespace
}  // namespace vellumark

using namespace vellumark;

// clang-format off
#define VELLUMARK_DEFINE_COMPONENT(C, members)                                                     \
  int Vellumark_##C##_StaticInit() { return 0; }                                                   \
  int Vellumark_##C##_StaticDestroy() { return 0; }                                                \
  void* Vellumark_##C##_Create(VellumarkEventCallback callback, void* context, const char*, int) { \
    return Create(members, {callback, context});                                                   \
  }                                                                                                \
  int Vellumark_##C##_Destroy(void* handle) { return Destroy(handle); }                            \
  int Vellumark_##C##_CheckIndex(void* handle, int property, int index) {                          \
    return Enter(handle, [&](ComponentObject& c) { return c.CheckIndex(property, index).code(); }, \
                 Refused);                                                                         \
  }                                                                                                \
  void* Vellumark_##C##_Get(void* handle, int property, int index, int* length, int64_t* value) {  \
    return Enter(                                                                                  \
        handle, [&](ComponentObject& c) { return c.Get(property, index, length, value); },         \
        [&](bool busy) { return busy ? Component(handle).RefuseGet(property, length) : nullptr; });\
  }                                                                                                \
  int Vellumark_##C##_Set(void* handle, int property, int index, const void* value, int length) {  \
    return Enter(                                                                                  \
        handle, [&](ComponentObject& c) { return c.Set(property, index, value, length).code(); },  \
        Refused);                                                                                  \
  }                                                                                                \
  int Vellumark_##C##_Do(void* handle, int method, int argc, void** argv, int* lengths,            \
                         int64_t*) {                                                               \
    return Enter(                                                                                  \
        handle, [&](ComponentObject& c) { return c.Do(method, argc, argv, lengths).code(); },      \
        Refused);                                                                                  \
  }                                                                                                \
  const char* Vellumark_##C##_GetLastError(void* handle) {                                         \
    return Enter(handle, [](ComponentObject& c) { return c.engine().last_error_text().c_str(); },  \
                 RefusedText);                                                                     \
  }                                                                                                \
  int Vellumark_##C##_GetLastErrorCode(void* handle) {                                             \
    return Enter(handle, [](ComponentObject& c) { return c.engine().last_error_code(); },          \
                 Refused);                                                                         \
  }                                                                                                \
  int Vellumark_##C##_SetLastErrorAndCode(void* handle, int code, const char* text) {              \
    return Enter(                                                                                  \
        handle, [&](ComponentObject& c) { c.SetLastError(code, text); return code; }, Refused);    \
  }                                                                                                \
  const char* Vellumark_##C##_GetEventError(void* handle) {                                        \
    return Enter(handle, [](ComponentObject& c) { return c.engine().event_error_text().c_str(); }, \
                 RefusedText);                                                                     \
  }                                                                                                \
  int Vellumark_##C##_GetEventErrorCode(void* handle) {                                            \
    return Enter(handle, [](ComponentObject& c) { return c.engine().event_error_code(); },         \
                 Refused);                                                                         \
  }                                                                                                \
  int Vellumark_##C##_SetEventErrorAndCode(void* handle, int code, const char* text) {             \
    return Enter(                                                                                  \
        handle, [&](ComponentObject& c) { c.SetEventError(code, text); return code; }, Refused);   \
  }

// The first argument is pasted into the function names, which gives Vellumark_PDFSign_Create and
// its siblings. The second is the function that returns the member table, passed on uncalled so
// that a table is built only when a component of that kind is first created.
VELLUMARK_DEFINE_COMPONENT(PDFSign, PdfSignMembers)
VELLUMARK_DEFINE_COMPONENT(PDFVerify, PdfVerifyMembers)
VELLUMARK_DEFINE_COMPONENT(PDFEncrypt, PdfEncryptMembers)
VELLUMARK_DEFINE_COMPONENT(PDFDecrypt, PdfDecryptMembers)
VELLUMARK_DEFINE_COMPONENT(PDFForm, PdfFormMembers)
VELLUMARK_DEFINE_COMPONENT(PDFExplorer, PdfExplorerMembers)
VELLUMARK_DEFINE_COMPONENT(PDFEdit, PdfEditMembers)
VELLUMARK_DEFINE_COMPONENT(CertMgr, CertMgrMembers)
// clang-format on

const double VellumarkVersionNumber = 1.0;
// The leading @(#) is the mark by which the Unix tool what finds version strings in a binary.
const char VellumarkVersionString[] = "@(#)PROGRAM:Vellumark  PROJECT:Vellumark-1\n";

// Only VM_EVTSTR_GET returns something other than null, and a null from it can also mean that the
// argument has no text.
void* Vellumark_EvtStr(void* record, int op, const char* text, int /*flag*/) {
  auto* string = static_cast<EventString*>(record);
  if (!string) return nullptr;
  if (op == VM_EVTSTR_GET) return const_cast<char*>(string->text);
  // Plain set keeps the host's pointer, so that memory must stay valid until the text has been
  // read. A copying set with null ends up here as well, because there is nothing to copy.
  if (op == VM_EVTSTR_SET || (op == VM_EVTSTR_SET_COPY && !text)) {
    string->text = text;
  } else if (op == VM_EVTSTR_SET_COPY) {
    try {
      // The pointer is taken after Assign, since the assignment may move the buffer.
      string->copy.Assign(text);
      string->text = string->copy.c_str();
    } catch (const std::bad_alloc&) {
      // The text may still point into the copy from an earlier set, so it is cleared when the new
      // copy could not be made.
      string->text = nullptr;
    }
  }
  return nullptr;
}

int Vellumark_Stream(void* stream, int op, void* arguments, void* result) {
  if (!stream) return AnswerForNullStream(op, result);
  // Running out of memory must not leave a C function as an exception, so it becomes the general
  // failure value.
  try {
    return DriveStream(*static_cast<DataStream*>(stream), op,
                       static_cast<const VellumarkStreamArguments*>(arguments), result);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}
