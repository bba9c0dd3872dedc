#include "document/requirements.h"

#include "document/object_graph.h"
#include "document/text_entries.h"

namespace vellumark {
namespace {

Status ReadHandlers(const PdfDictionary& requirement, std::vector<RequirementHandler>& out) {
  PdfArray* array = nullptr;
  PointerList<PdfDictionary> handlers;
  VM_TRY(requirement.GetArray("RH", array));
  VM_TRY(AppendDictionaries(array, handlers));
  for (const PdfDictionary* handler : handlers) {
    out.push_back({handler->FindName("S"), DocumentHelpers::FindText(*handler, "Script")});
  }
  return Status::Ok();
}

}  // namespace

Status LoadRequirements(const PdfDictionary& catalog, std::vector<RequirementList>& out) {
  out.clear();
  PdfObject* value = nullptr;
  VM_TRY(catalog.GetValue("Requirements", value));
  if (value && !As<PdfArray>(value)) {
    return catalog.SetError(error::kBadRequirements,
                            "Invalid document. Invalid requirements dictionary.");
  }
  PointerList<PdfDictionary> requirements;
  VM_TRY(AppendDictionaries(As<PdfArray>(value), requirements));
  for (const PdfDictionary* requirement : requirements) {
    const std::string_view type = requirement->FindName("S");
    if (type.empty()) continue;
    out.push_back({type, {}});
    VM_TRY(ReadHandlers(*requirement, out.back().handlers));
  }
  return Status::Ok();
}

}  // namespace vellumark
