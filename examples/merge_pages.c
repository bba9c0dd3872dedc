/* Puts the pages of one document after those of another with PDFEdit, checks the text of the
 * copies and saves the result:
 *   merge_pages first.pdf second.pdf output.pdf
 */

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vellumark.h>

static void Check(void* h, int code) {
  if (!code) return;
  fprintf(stderr, "error %d: %s\n", code, Vellumark_PDFEdit_GetLastError(h));
  exit(EXIT_FAILURE);
}

/* A method with at most one int argument; its answer is in argv[argc]. */
static void* Do(void* h, int method, int argc, int argument) {
  static void* argv[2];
  int lengths[2] = {0};
  argv[0] = VELLUMARK_INT(argument);
  argv[1] = NULL;
  Check(h, Vellumark_PDFEdit_Do(h, method, argc, argv, lengths, NULL));
  return argv[argc];
}

/* DocumentInfo tells the number of pages of a document as it opens. */
static int OnEvent(void* context, int event, int argc, void** argv, int* lengths) {
  (void)argc;
  (void)lengths;
  if (event == VM_EDIT_EVENT_DOCUMENT_INFO) *(int*)context = VELLUMARK_AS_INT(argv[0]);
  return 0;
}

static void* Open(const char* file, int* pages) {
  void* h = Vellumark_PDFEdit_Create(OnEvent, pages, NULL, 0);
  void* argv[2] = {"EnforcePDFA=false", NULL};
  int lengths[2] = {0};
  Check(h, Vellumark_PDFEdit_Do(h, VM_EDIT_DO_CONFIG, 1, argv, lengths, NULL));
  Check(h, Vellumark_PDFEdit_Set(h, VM_EDIT_INPUT_FILE, 0, file, (int)strlen(file)));
  Do(h, VM_EDIT_DO_OPEN, 0, 0);
  return h;
}

int main(int argc, char** argv) {
  void *first, *second;
  int64_t page;
  int i, first_count = 0, second_count = 0;
  if (argc < 4) {
    fprintf(stderr, "usage: merge_pages first.pdf second.pdf output.pdf\n");
    return EXIT_FAILURE;
  }
  first = Open(argv[1], &first_count);
  second = Open(argv[2], &second_count);

  /* A page goes from one component to the other as the handle of a selection. The fonts and
   * images that the pages share are copied once. */
  for (i = 0; i < second_count; ++i) {
    Do(second, VM_EDIT_DO_SELECT_PAGE, 1, i);
    Vellumark_PDFEdit_Get(second, VM_EDIT_SELECTED_PAGE_HANDLE, 0, NULL, &page);
    Check(first, Vellumark_PDFEdit_Set(first, VM_EDIT_NEW_PAGE_HANDLE, 0, &page, 0));
    Do(first, VM_EDIT_DO_APPEND_PAGE, 0, 0);
  }

  /* A page's text comes as one run, its strings joined with no blank or line break between them:
   * enough to tell that each copied page holds what its source page holds. */
  for (i = 0; i < second_count; ++i) {
    const char* text = Do(first, VM_EDIT_DO_GET_PAGE_TEXT, 1, first_count + i);
    const size_t length = strlen(text);
    char* copied = malloc(length + 1);
    if (!copied) return EXIT_FAILURE;
    memcpy(copied, text, length + 1);
    text = Do(second, VM_EDIT_DO_GET_PAGE_TEXT, 1, i);
    printf("Page %d: %zu bytes of text, %s page %d of %s\n", first_count + i + 1, length,
           strcmp(copied, text) ? "unlike" : "as on", i + 1, argv[2]);
    free(copied);
  }

  Check(first, Vellumark_PDFEdit_Set(first, VM_EDIT_OUTPUT_FILE, 0, argv[3], (int)strlen(argv[3])));
  Check(first, Vellumark_PDFEdit_Set(first, VM_EDIT_OVERWRITE, 0, VELLUMARK_INT(1), 0));
  Do(first, VM_EDIT_DO_CLOSE, 0, 0);
  Vellumark_PDFEdit_Destroy(second);
  Vellumark_PDFEdit_Destroy(first);
  printf("Wrote %s with %d pages\n", argv[3], first_count + second_count);
  return 0;
}
