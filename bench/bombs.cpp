// Compression bombs and plain files of the same size, and one operation on one of them as a
// process, through the C interface as a host calls it:
//   bombs make DIR MEGABYTES    writes zeros, operators, appearance, tounicode and xmp .pdf, each
//                               with one stream that inflates to MEGABYTES, and plain-KIND.pdf of
//                               the same size beside each
//   bombs run OPERATION FILE OUT
// `run` prints the code, the error text, the peak resident memory in MB and the CPU seconds of the
// process. Operations: text, replace, copy, flatten, fill, addtext, xmp, explorer; what text and
// xmp answer is written to OUT.

#include <sys/resource.h>
#include <vellumark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/bombs.h"

namespace {

using namespace vellumark::test;

// The stream is a temporary, so the file is flushed and closed before the function returns. Binary
// mode keeps the bytes of the PDF as they are.
void Write(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// The plain file takes its size from the finished bomb, not from `megabytes`: the two of a pair
// are equally large on disk, and a difference in memory or time between them comes from what is
// inside.
int Make(const std::string& dir, size_t megabytes) {
  for (const BombKind& kind : BombKinds()) {
    const std::string bomb = MakeBomb(kind, megabytes);
    Write(dir + "/" + kind.name + ".pdf", bomb);
    const std::string plain = MakePlain(bomb.size());
    Write(dir + "/plain-" + kind.name + ".pdf", plain);
    std::printf("%s.pdf %zu bytes, plain-%s.pdf %zu bytes\n", kind.name, bomb.size(), kind.name,
                plain.size());
  }
  return 0;
}

// Packs a number into the pointer argument itself, so the receiver must read the pointer's value
// and not follow it. The step through intptr_t widens the int to the width of a pointer first.
void* Int(int value) { return reinterpret_cast<void*>(static_cast<intptr_t>(value)); }

// Defines an owner of one component's handle, pasting the name into the C functions: PDFEdit gives
// Vellumark_PDFEdit_Create. The destructor destroys the handle, so an object must not be copied.
// Do passes the texts and one more slot, which the count leaves out and in which the answer comes
// back: two texts make an argv of three, a count of 2 and an answer in argv[2]. The answer is
// copied into `result`, up to its first zero byte, and each later Do replaces it.
#define COMPONENT(C)                                                                      \
  struct C {                                                                              \
    void* handle = Vellumark_##C##_Create(nullptr, nullptr, nullptr, 0);                  \
    ~C() { Vellumark_##C##_Destroy(handle); }                                             \
    int Set(int property, const std::string& text) {                                      \
      return Vellumark_##C##_Set(handle, property, 0, text.c_str(), (int)text.size());    \
    }                                                                                     \
    int SetInt(int property, int value, int index = 0) {                                  \
      return Vellumark_##C##_Set(handle, property, index, Int(value), 0);                 \
    }                                                                                     \
    /* A count, such as that of a replacement, is an int answer and no text. */           \
    int Do(int method, std::vector<std::string> texts = {}, bool text_answer = true) {    \
      std::vector<void*> argv;                                                            \
      std::vector<int> lengths;                                                           \
      for (std::string & text : texts) {                                                  \
        argv.push_back(text.data());                                                      \
        lengths.push_back((int)text.size());                                              \
      }                                                                                   \
      argv.push_back(nullptr);                                                            \
      lengths.push_back(0);                                                               \
      const int code = Vellumark_##C##_Do(handle, method, (int)texts.size(), argv.data(), \
                                          lengths.data(), nullptr);                       \
      result = text_answer && argv.back() ? static_cast<const char*>(argv.back()) : "";   \
      return code;                                                                        \
    }                                                                                     \
    std::string result;                                                                   \
    int DoIndex(int method, int index) {                                                  \
      void* argv[] = {Int(index), nullptr};                                               \
      int lengths[] = {0, 0};                                                             \
      return Vellumark_##C##_Do(handle, method, 1, argv, lengths, nullptr);               \
    }                                                                                     \
    const char* Error() { return Vellumark_##C##_GetLastError(handle); }                  \
  };
COMPONENT(PDFEdit)
COMPONENT(PDFForm)
COMPONENT(PDFExplorer)

/// The code of the operation, with the text of its error in `error`.
int Run(const std::string& operation, const std::string& file, const std::string& out,
        std::string& error) {
  // This branch only reads, and writes nothing to `out`. The paths lead to the page's content, the
  // XMP metadata, the first field's appearance and the font's ToUnicode map.
  if (operation == "explorer") {
    PDFExplorer explorer;
    explorer.Set(VM_EXPLORER_INPUT_FILE, file);
    int code = explorer.Do(VM_EXPLORER_DO_OPEN);
    for (const char* path :
         {"/Root/Pages/Kids[0]/Contents", "/Root/Metadata", "/Root/AcroForm/Fields[0]/AP/N",
          "/Root/Pages/Kids[0]/Resources/Font/F1/ToUnicode"}) {
      // After a failure the remaining paths are skipped, so `code` stays that of the first path
      // that failed.
      if (code == 0) code = explorer.Do(VM_EXPLORER_DO_GET_OBJECT_DATA, {path});
    }
    error = explorer.Error();
    return code;
  }
  // Both operations share opening and closing and differ only in the step between. Each step runs
  // only while the code is 0, so the first failure is the one returned, and Close is not reached
  // after it.
  if (operation == "flatten" || operation == "fill") {
    PDFForm form;
    form.Do(VM_FORM_DO_CONFIG, {"EnforcePDFA=false"});
    form.Set(VM_FORM_INPUT_FILE, file);
    form.Set(VM_FORM_OUTPUT_FILE, out);
    form.SetInt(VM_FORM_OVERWRITE, 1);
    int code = form.Do(VM_FORM_DO_OPEN);
    if (code == 0 && operation == "flatten") code = form.Do(VM_FORM_DO_FLATTEN);
    if (code == 0 && operation == "fill") {
      const std::string value = "filled in";
      code = Vellumark_PDFForm_Set(form.handle, VM_FORM_FIELD_VALUE, 0, value.c_str(),
                                   (int)value.size());
    }
    if (code == 0) code = form.Do(VM_FORM_DO_CLOSE);
    // Copied into the caller's string here, because the handle that the text is asked of is
    // destroyed when `form` goes out of scope.
    error = form.Error();
    return code;
  }
  PDFEdit edit;
  edit.Do(VM_EDIT_DO_CONFIG, {"EnforcePDFA=false"});
  // For a copy the file is opened by a second component below, and this one builds the new
  // document that receives the page.
  edit.Set(VM_EDIT_INPUT_FILE, operation == "copy" ? "" : file);
  edit.Set(VM_EDIT_OUTPUT_FILE, out);
  edit.SetInt(VM_EDIT_OVERWRITE, 1);
  int code = 0;
  if (operation == "copy") {
    // Declared inside the branch but after `edit`, it lives until the return, so the source
    // document is still open while its page is appended and the new document is closed.
    PDFEdit source;
    source.Set(VM_EDIT_INPUT_FILE, file);
    code = source.Do(VM_EDIT_DO_OPEN);
    if (code == 0) code = edit.Do(VM_EDIT_DO_CREATE_NEW);
    if (code == 0) code = source.DoIndex(VM_EDIT_DO_SELECT_PAGE, 0);
    // A page handle is 64 bits wide and travels through a pointer to this variable, unlike the
    // numbers that Int packs into the pointer. The Get below runs even after a failure, but its
    // answer is then unused, since the Set is skipped.
    int64_t handle = 0;
    Vellumark_PDFEdit_Get(source.handle, VM_EDIT_SELECTED_PAGE_HANDLE, 0, nullptr, &handle);
    if (code == 0)
      code = Vellumark_PDFEdit_Set(edit.handle, VM_EDIT_NEW_PAGE_HANDLE, 0, &handle, 0);
    if (code == 0) code = edit.Do(VM_EDIT_DO_APPEND_PAGE);
    if (code == 0) code = edit.Do(VM_EDIT_DO_CLOSE);
    // Either component may have failed. The source's text is preferred when it is not empty, and
    // otherwise the target's is taken.
    error = code == 0 ? "" : (*source.Error() ? source.Error() : edit.Error());
    return code;
  }
  // The remaining operations work on the file in place of a new document. A name that matches none
  // of the branches just opens and closes the file, which gives the cost of those two steps alone.
  code = edit.Do(VM_EDIT_DO_OPEN);
  if (code == 0 && operation == "text") code = edit.Do(VM_EDIT_DO_GET_DOCUMENT_TEXT);
  // What text extraction and the xmp property answer goes to the output, to be compared.
  if (code == 0 && operation == "text") Write(out, edit.result);
  if (code == 0 && operation == "replace") {
    // The last argument keeps Do from reading the answer as text: a count of 3 would otherwise be
    // taken for the address of a string.
    code = edit.Do(VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {"e", "E"}, false);
  }
  if (code == 0 && operation == "addtext") {
    // The page and the font have to be set first, as the call that adds the block passes nothing
    // but its text.
    code = edit.DoIndex(VM_EDIT_DO_SELECT_PAGE, 0);
    if (code == 0) code = edit.Do(VM_EDIT_DO_SET_FONT, {"Helvetica", "12", "0", "#000000"});
    if (code == 0) code = edit.Do(VM_EDIT_DO_ADD_TEXT_BLOCK, {"Added"});
  }
  if (code == 0 && operation == "xmp") code = edit.Do(VM_EDIT_DO_GET_DOCUMENT_PROPERTY, {"xmp"});
  if (code == 0 && operation == "xmp") Write(out, edit.result);
  // For text and xmp, `out` already holds the answer written above, and it is also the path set as
  // the output file, so these two end without Close.
  if (code == 0 && operation != "text" && operation != "xmp") code = edit.Do(VM_EDIT_DO_CLOSE);
  error = edit.Error();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // argc counts the program's name too: `make` with its two arguments gives 4, `run` with its
  // three gives 5.
  if (argc == 4 && std::strcmp(argv[1], "make") == 0) return Make(argv[2], std::stoul(argv[3]));
  if (argc != 5 || std::strcmp(argv[1], "run") != 0) {
    std::fprintf(stderr, "usage: bombs make DIR MEGABYTES | bombs run OPERATION FILE OUT\n");
    return 2;
  }
  std::string error;
  const int code = Run(argv[2], argv[3], argv[4], error);
  rusage usage{};
  // Read after Run has returned, so the components' destruction is in the CPU time. The peak is a
  // high-water mark that never falls within a process, which is why each process performs a single
  // operation.
  getrusage(RUSAGE_SELF, &usage);
  // User and system time together, the microseconds scaled to seconds: 1 s and 250,000 us of user
  // time with 500,000 us of system time give 1.75.
  const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                     (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  // Linux gives ru_maxrss in kilobytes, so 204,800 prints as 200 MB.
  std::printf("%d\t%.0f MB\t%.2f s\t%s\n", code, usage.ru_maxrss / 1024.0, cpu, error.c_str());
  // The exit status is 0 even if the operation failed; a script has to read the code from the
  // first column.
  return 0;
}
