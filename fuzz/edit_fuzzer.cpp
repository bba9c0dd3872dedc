/*
 * Drives two PDFEdit components through the exported C functions, one opened from the input and
 * one created empty. Page handles read from the source are set on the target, and the source is
 * closed only after the target. Config and DoTexts build the argument arrays for calls that take
 * texts.
 */
#include <cstdint>
#include <string>

#include "component.h"
#include "fuzzer.h"

namespace vellumark {
namespace {

using Edit = VM_COMPONENT(PDFEdit);

void Config(Edit& edit, const char* statement) {
  void* argv[2] = {const_cast<char*>(statement), nullptr};
  int lengths[2] = {};
  Vellumark_PDFEdit_Do(edit.handle(), VM_EDIT_DO_CONFIG, 1, argv, lengths, nullptr);
}

void DoTexts(Edit& edit, int method, int argc, const char* first, const char* second) {
  void* argv[3] = {const_cast<char*>(first), const_cast<char*>(second), nullptr};
  // The texts are null-terminated, and their lengths are left 0.
  int lengths[3] = {};
  Vellumark_PDFEdit_Do(edit.handle(), method, argc, argv, lengths, nullptr);
}

}  // namespace

// Opens a document, copies its first pages into a new one, and reads, replaces and removes there.
void Fuzz(std::string_view input) {
  Edit source, target;
  for (Edit* edit : {&source, &target}) Config(*edit, "EnforcePDFA=false");
  Config(source, "LoadMedia=true");
  source.Set(VM_EDIT_PASSWORD, kSeedPassword);
  source.Set(VM_EDIT_INPUT_DATA, input);
  if (source.Do(VM_EDIT_DO_OPEN) != 0) return;
  if (target.Do(VM_EDIT_DO_CREATE_NEW) != 0) return;

  for (int page = 0; page < 4; ++page) {
    // A document with fewer than four pages ends the loop at the first refused selection.
    if (source.Do(VM_EDIT_DO_SELECT_PAGE, page) != 0) break;
    int64_t handle = 0;
    Vellumark_PDFEdit_Get(source.handle(), VM_EDIT_SELECTED_PAGE_HANDLE, 0, nullptr, &handle);
    Vellumark_PDFEdit_Set(target.handle(), VM_EDIT_NEW_PAGE_HANDLE, 0, &handle, 0);
    // Pages 0 and 2 are inserted with argument 0, pages 1 and 3 with -1.
    target.Do(VM_EDIT_DO_INSERT_PAGE, page % 2 == 0 ? 0 : -1);
  }
  source.Do(VM_EDIT_DO_GET_DOCUMENT_TEXT);
  source.Do(VM_EDIT_DO_SAVE_MEDIA, 0, 0);
  DoTexts(source, VM_EDIT_DO_GET_DOCUMENT_PROPERTY, 1, "xmp[dc:title[x-default]]", nullptr);
  // The replacement is one character but two bytes in UTF-8, so each replaced text grows.
  DoTexts(target, VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, 2, "e", "\xC3\xA9");
  target.Do(VM_EDIT_DO_REMOVE_PAGE, 1);
  DoTexts(target, VM_EDIT_DO_CONVERT, 1, "UncompressedPDF", nullptr);
  target.Do(VM_EDIT_DO_CLOSE);
  source.Set(VM_EDIT_MEDIA_COUNT, 0);
  source.Do(VM_EDIT_DO_CLOSE);
}

}  // namespace vellumark
