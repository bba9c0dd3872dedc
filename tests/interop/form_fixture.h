#pragma once

#include <gtest/gtest.h>

#include <string>

#include "interop/host.h"
#include "support/tools.h"

namespace vellumark::test {

/// What the form tests share: a PDFForm component with PDF/A off, a scratch folder, and the steps
/// of opening a file, finding a field, saving (judged by qpdf --check) and asking pikepdf.
class FormFixture : public ::testing::Test {
 protected:
  FormFixture() { form_.Config("EnforcePDFA=false"); }

  void Open(const std::string& file) {
    form_.Set(VM_FORM_INPUT_FILE, dir_.Path(file));
    ASSERT_DONE(form_, VM_FORM_DO_OPEN);
  }
  int Find(const std::string& name) {
    EXPECT_EQ(form_.Do(VM_FORM_DO_FIND_FIELD, {name}), 0);
    return VELLUMARK_AS_INT(form_.result);
  }
  /// Saves to `file`, which must pass qpdf's check.
  void Save(const std::string& file) {
    form_.Set(VM_FORM_OUTPUT_FILE, dir_.Path(file));
    form_.Set(VM_FORM_OVERWRITE, 1);
    ASSERT_DONE(form_, VM_FORM_DO_CLOSE);
    const CommandResult check = dir_.Try("qpdf --check " + file);
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  }
  /// Runs `script` in pikepdf with `pdf` open, `form` its AcroForm and `fields` its top fields by
  /// name.
  std::string Ask(const std::string& file, const std::string& script) {
    return dir_.Python("import pikepdf\npdf = pikepdf.open('" + file +
                       "')\nform = pdf.Root.AcroForm\n"
                       "fields = {str(f.get('/T', '')): f for f in form.Fields}\n" +
                       script);
  }

  TempDir dir_;
  Component form_{kPdfForm};
};

}  // namespace vellumark::test
