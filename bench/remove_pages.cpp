// Removes every page but the first: `remove_pages IN OUT`. A user runs a process, so this is what
// is timed whole beside `qpdf IN --pages IN 1 -- OUT`.

#include <cstdio>
#include <limits>

#include "components/edit/edit_engine.h"

int main(int argc, char** argv) {
  using namespace vellumark;
  if (argc != 3) {
    std::fprintf(stderr, "usage: remove_pages IN OUT\n");
    return 2;
  }
  PdfEditEngine edit;
  edit.settings().document.enforce_pdfa = false;
  edit.settings().document.input_file.Assign(argv[1]);
  edit.settings().document.output_file.Assign(argv[2]);
  edit.settings().document.overwrite = true;
  Status status = edit.Open();
  // The range is clipped to the pages.
  if (status.ok()) status = edit.RemovePages(1, std::numeric_limits<int>::max());
  if (status.ok()) status = edit.Close();
  if (!status.ok()) {
    std::fprintf(stderr, "%s\n", edit.last_error_text().c_str());
    return 1;
  }
  return 0;
}
