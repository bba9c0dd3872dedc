#pragma once

#include <vector>

#include "pdf/objects/dictionary.h"

namespace vellumark {

/// How a reader may check a requirement: by the Script when the type is JS, or not at all (NoOp).
struct RequirementHandler {
  ByteString type;
  ByteString script;
};

/// A feature that a reader of the document must have (ISO 32000-1, 12.10).
struct RequirementList {
  ByteString type;
  std::vector<RequirementHandler> handlers;
};

/// kBadRequirements when the catalog's Requirements is no array.
Status LoadRequirements(const PdfDictionary& catalog, std::vector<RequirementList>& out);

}  // namespace vellumark
