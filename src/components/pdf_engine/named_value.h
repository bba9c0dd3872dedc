#pragma once

#include <algorithm>

#include "core/configurable_object.h"
#include "core/string_util.h"

namespace vellumark {

/// Carries out a statement for a setting whose values have names. Any other text means the first.
inline Status ConfigNamedValue(ConfigurableObject& engine, const ConfigRequest& request,
                               std::initializer_list<std::string_view> names, int& value) {
  if (request.query) return engine.ReturnConfigText(names.begin()[value]);
  const auto* name = std::ranges::find(names, StringUtil::Trim(request.value, " "));
  value = name == names.end() ? 0 : static_cast<int>(name - names.begin());
  return Status::Ok();
}

}  // namespace vellumark
