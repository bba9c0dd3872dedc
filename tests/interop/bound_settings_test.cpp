/*
 * Runs one shared check of bounded settings against three components, with SettingsOf adapting
 * each to the set, read and error calls that the check takes.
 */
#include <string>

#include "interop/host.h"
#include "support/bound_settings.h"

namespace vellumark::test {
namespace {

// The callbacks hold `component` by reference, so it must outlive the returned value.
SettingsAccess SettingsOf(Component& component) {
  return {[&component](const std::string& statement) {
            // Returns the code of the config method, so that the check can see a refusal.
            return component.Do(component.api.config_method, {statement});
          },
          [&component](const std::string& name) { return component.Config(name); },
          [&component] { return component.error(); }};
}

TEST(BoundSettings, RefuseThroughTheConfigMethodWhatWouldLiftTheirBound) {
  const struct {
    const ComponentFunctions& component;
    const char* setting;
  } kCases[] = {
      {kPdfExplorer, "MaxObjectDataSize"},
      {kPdfSign, "HTTPRetryCount"},
      {kPdfVerify, "HTTPRetryCount"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.component.name);
    Component component(c.component);
    ExpectRefusesValuesThatLiftTheBound(SettingsOf(component), c.setting);
  }
}

}  // namespace
}  // namespace vellumark::test
