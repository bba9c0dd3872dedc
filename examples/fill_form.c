/* Makes a form with PDFForm, fills it in, and flattens a copy:
 *   fill_form [folder]
 * writes form.pdf, filled.pdf and flat.pdf to the folder (the current one at first).
 */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vellumark.h>

static void* h;

/* The VellumarkFieldTypes values, by number. */
static const char* const kFieldTypes[] = {"ftNone",       "ftPushButton",  "ftCheckBox",
                                          "ftRadioGroup", "ftRadioButton", "ftTextBox",
                                          "ftListBox",    "ftComboBox",    "ftSignature"};

static void Check(int code) {
  if (!code) return;
  fprintf(stderr, "error %d: %s\n", code, Vellumark_PDFForm_GetLastError(h));
  exit(EXIT_FAILURE);
}

/* Methods of up to four arguments, texts or ints, of which a missing fourth counts as the empty
 * text; the answer is in argv[argc]. */
static void* Do(int method, int argc, void* first, void* second, void* third) {
  static void* argv[5];
  int lengths[5] = {0};
  argv[0] = first;
  argv[1] = second;
  argv[2] = third;
  argv[3] = argv[4] = NULL;
  Check(Vellumark_PDFForm_Do(h, method, argc, argv, lengths, NULL));
  return argv[argc];
}

static void SetText(int property, int index, const char* text) {
  Check(Vellumark_PDFForm_Set(h, property, index, text, (int)strlen(text)));
}

static void SaveTo(const char* folder, const char* name) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s", folder, name);
  SetText(VM_FORM_OUTPUT_FILE, 0, path);
  Check(Vellumark_PDFForm_Set(h, VM_FORM_OVERWRITE, 0, VELLUMARK_INT(1), 0));
  Do(VM_FORM_DO_CLOSE, 0, NULL, NULL, NULL);
}

static void Open(const char* folder, const char* name) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s", folder, name);
  SetText(VM_FORM_INPUT_FILE, 0, path);
  Do(VM_FORM_DO_OPEN, 0, NULL, NULL, NULL);
}

static int Find(const char* name) {
  return VELLUMARK_AS_INT(Do(VM_FORM_DO_FIND_FIELD, 1, (void*)name, NULL, NULL));
}

int main(int argc, char** argv) {
  const char* folder = argc > 1 ? argv[1] : ".";
  int i;

  h = Vellumark_PDFForm_Create(NULL, NULL, NULL, 0);
  /* A reset switches PDF/A on, which embeds every font; this form uses a standard one. */
  Do(VM_FORM_DO_CONFIG, 1, "EnforcePDFA=false", NULL, NULL);
  Do(VM_FORM_DO_CREATE_NEW, 0, NULL, NULL, NULL);
  Do(VM_FORM_DO_SET_FONT, 4, "Helvetica", "12", "");
  Do(VM_FORM_DO_SET_POSITION, 2, "72", "700", NULL);
  Do(VM_FORM_DO_ADD_CAPTION, 1, "Name:", NULL, NULL);
  Do(VM_FORM_DO_ADD_TEXT_BOX, 3, "name", "", VELLUMARK_INT(0));
  Do(VM_FORM_DO_SET_POSITION, 2, "72", "660", NULL);
  Do(VM_FORM_DO_ADD_CAPTION, 1, "I agree:", NULL, NULL);
  Do(VM_FORM_DO_ADD_CHECK_BOX, 2, "agree", VELLUMARK_INT(0), NULL);
  SaveTo(folder, "form.pdf");

  Open(folder, "form.pdf");
  printf("The form has %d fields:\n",
         VELLUMARK_AS_INT(Vellumark_PDFForm_Get(h, VM_FORM_FIELD_COUNT, 0, NULL, NULL)));
  for (i = 0; i < VELLUMARK_AS_INT(Vellumark_PDFForm_Get(h, VM_FORM_FIELD_COUNT, 0, NULL, NULL));
       ++i) {
    const int type = VELLUMARK_AS_INT(Vellumark_PDFForm_Get(h, VM_FORM_FIELD_TYPE, i, NULL, NULL));
    printf("  %s, %s\n",
           (const char*)Vellumark_PDFForm_Get(h, VM_FORM_FIELD_FULL_NAME, i, NULL, NULL),
           type >= 0 && type <= ftSignature ? kFieldTypes[type] : "of an unknown type");
  }
  SetText(VM_FORM_FIELD_VALUE, Find("name"), "Ada Lovelace");
  SetText(VM_FORM_FIELD_VALUE, Find("agree"), "true");
  SaveTo(folder, "filled.pdf");

  /* Flattening draws the fields into the page and removes them. */
  Open(folder, "filled.pdf");
  Do(VM_FORM_DO_FLATTEN, 0, NULL, NULL, NULL);
  SaveTo(folder, "flat.pdf");
  printf("Wrote form.pdf, filled.pdf and flat.pdf in %s\n", folder);
  Vellumark_PDFForm_Destroy(h);
  return 0;
}
