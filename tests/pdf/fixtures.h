#pragma once

#include <string>
#include <vector>

#include "core/configurable_object.h"
#include "pdf/file.h"
#include "support/expect.h"

namespace vellumark::test {

/// A file over bytes in memory, with an owner for its error texts.
struct LoadedPdf {
  explicit LoadedPdf(std::string_view bytes) {
    input.OpenMemory(bytes);
    file.SetInputStream(input);
    status = file.Load();
  }

  Status Resolve(int number, PdfObject*& value) {
    return PdfReference::Create(file, {number, 0}).GetValue(value);
  }

  /// Null when the object is missing or of another kind.
  template <typename T = PdfDictionary>
  T* Get(int number) {
    PdfObject* value = nullptr;
    EXPECT_OK(Resolve(number, value)) << error_text();
    return As<T>(value);
  }

  std::string TextOf(int number) {
    PdfObject* value = nullptr;
    EXPECT_OK(Resolve(number, value)) << error_text();
    return value ? std::string(value->Text().view()) : "missing";
  }

  std::string Save(SaveMode mode) {
    PdfDataStream out(&owner);
    out.OpenMemory();
    status = file.Save(out, mode);
    return std::string(out.data());
  }

  std::string error_text() const { return std::string(owner.last_error_text().view()); }

  ConfigurableObject owner;
  PdfDataStream input{&owner};
  PdfFile file{&owner};
  Status status;
};

inline std::string EntryLine(size_t offset, int generation = 0, char type = 'n') {
  ByteString line;
  line.Format("%010zu %05d %c\r\n", offset, generation, type);
  return std::string(line.view());
}

/// A file of these objects, numbered from 1. The first is the catalog.
inline std::string AssemblePdf(const std::vector<std::string>& bodies,
                               const std::string& trailer = "") {
  const std::string size = std::to_string(bodies.size() + 1);
  std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::string table = "xref\r\n0 " + size + "\r\n" + EntryLine(0, 65535, 'f');
  for (size_t i = 0; i < bodies.size(); ++i) {
    table += EntryLine(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  return pdf + table + "trailer\r\n<</Size " + size + "/Root 1 0 R" + trailer +
         ">>\r\nstartxref\r\n" + std::to_string(pdf.size()) + "\r\n%%EOF\r\n";
}

/// A document of one empty page, in the objects 1 to 3, followed by `bodies` from number 4 on.
inline std::string MakePdf(std::vector<std::string> bodies = {}, const std::string& trailer = "") {
  bodies.insert(bodies.begin(),
                {"<</Type /Catalog/Pages 2 0 R>>", "<</Type /Pages/Kids [3 0 R]/Count 1>>",
                 "<</Type /Page/Parent 2 0 R/MediaBox [0 0 99 99]/Resources <<>>>>"});
  return AssemblePdf(bodies, trailer);
}

/// Changes the last occurrence.
inline std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  return text.replace(text.rfind(from), from.size(), to);
}

}  // namespace vellumark::test
