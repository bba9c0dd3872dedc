#pragma once

#include <array>
#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

/// What the author of a certified document declares about content that could mislead a reader
/// (ISO 32000-1, 12.8.5).
struct LegalAttestationRecord {
  static constexpr std::array<std::string_view, 21> kCounterNames = {
      "JavaScriptActions", "LaunchActions",         "URIActions",          "MovieActions",
      "SoundActions",      "HideAnnotationActions", "GoToRemoteActions",   "AlternateImages",
      "ExternalStreams",   "TrueTypeFonts",         "ExternalRefXobjects", "ExternalOPIdicts",
      "NonEmbeddedFonts",  "DevDepGS_OP",           "DevDepGS_HT",         "DevDepGS_TR",
      "DevDepGS_UCR",      "DevDepGS_BG",           "DevDepGS_FL",         "Annotations",
      "OptionalContent"};

  std::array<int, kCounterNames.size()> counters{};
  ByteString attestation;
};

}  // namespace vellumark
