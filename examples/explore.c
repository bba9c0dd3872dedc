/* Shows a document object by object with PDFExplorer, then gives it a language and saves a copy:
 *   explore [input.pdf [output.pdf]]
 */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vellumark.h>

/* The one component of the program. The helpers below all use it, so it must be created before the
   first of them is called. */
static void* h;

/* Zero means success. Any other code prints the component's last error and ends the program, so
   callers go on without an error path of their own. */
static void Check(int code) {
  if (!code) return;
  fprintf(stderr, "error %d: %s\n", code, Vellumark_PDFExplorer_GetLastError(h));
  exit(EXIT_FAILURE);
}

static const char* Text(int property, int index) {
  return (const char*)Vellumark_PDFExplorer_Get(h, property, index, NULL, NULL);
}

/* A number comes back inside the returned pointer itself, which must be unpacked and not
   dereferenced. */
static int Int(int property, int index) {
  return VELLUMARK_AS_INT(Vellumark_PDFExplorer_Get(h, property, index, NULL, NULL));
}

/* Methods whose arguments are texts; the answer is in argv[argc]. */
static void* Do(int method, int argc, const char* first, const char* second, const char* third) {
  /* One slot more than the three arguments, for the answer: after a call with three arguments it
     is in argv[3], after one with none in argv[0]. */
  static void* argv[4];
  int lengths[4] = {0};
  argv[0] = (void*)first;
  argv[1] = (void*)second;
  argv[2] = (void*)third;
  argv[3] = NULL;
  Check(Vellumark_PDFExplorer_Do(h, method, argc, argv, lengths, NULL));
  return argv[argc];
}

int main(int argc, char** argv) {
  const char* input = argc > 1 ? argv[1] : "examples/agreement.pdf";
  const char* output = argc > 2 ? argv[2] : "explored.pdf";
  void* select_argv[3];
  int select_lengths[3] = {0};
  int i;

  h = Vellumark_PDFExplorer_Create(NULL, NULL, NULL, 0);
  Check(Vellumark_PDFExplorer_Set(h, VM_EXPLORER_INPUT_FILE, 0, input, (int)strlen(input)));
  Do(VM_EXPLORER_DO_OPEN, 0, NULL, NULL, NULL);

  printf("The trailer:\n");
  for (i = 0; i < Int(VM_EXPLORER_ROOT_OBJECT_COUNT, 0); ++i) {
    /* A property number is the base of the object list plus the offset of a field, and the index
       picks the object. */
    printf("  %-8s type %d, object %d\n", Text(VM_EXPLORER_ROOT_OBJECT + VM_OBJECT_PATH, i),
           Int(VM_EXPLORER_ROOT_OBJECT + VM_OBJECT_OBJECT_TYPE, i),
           Int(VM_EXPLORER_ROOT_OBJECT + VM_OBJECT_OBJECT_NUMBER, i));
  }

  /* Every entry of the first page; a value is text, and a container has keys. */
  select_argv[0] = "/Root/Pages/Kids[0]/*";
  /* The second argument is a number, which the text parameters of Do cannot carry, so this method
     is called directly. */
  select_argv[1] = VELLUMARK_INT(1);
  Check(Vellumark_PDFExplorer_Do(h, VM_EXPLORER_DO_SELECT, 2, select_argv, select_lengths, NULL));
  printf("The first page:\n");
  for (i = 0; i < Int(VM_EXPLORER_SELECTED_OBJECT_COUNT, 0); ++i) {
    printf("  %-32s %s\n", Text(VM_EXPLORER_SELECTED_OBJECT + VM_OBJECT_PATH, i),
           Int(VM_EXPLORER_SELECTED_OBJECT + VM_OBJECT_CONTAINER, i)
               ? "(container)"
               : Text(VM_EXPLORER_SELECTED_OBJECT + VM_OBJECT_VALUE, i));
  }

  printf("Added %s\n", (const char*)Do(VM_EXPLORER_DO_ADD_PRIMITIVE, 3, "/Root", "Lang", "en"));
  Check(Vellumark_PDFExplorer_Set(h, VM_EXPLORER_OUTPUT_FILE, 0, output, (int)strlen(output)));
  /* The output name and this flag have to be set before the close, which is the step that writes
     the copy. The flag lets a second run replace the file of the first. */
  Check(Vellumark_PDFExplorer_Set(h, VM_EXPLORER_OVERWRITE, 0, VELLUMARK_INT(1), 0));
  Do(VM_EXPLORER_DO_CLOSE, 0, NULL, NULL, NULL);
  printf("Wrote %s\n", output);
  Vellumark_PDFExplorer_Destroy(h);
  return 0;
}
