#pragma once

#include "core/string_list.h"
#include "fonts/font_dictionary.h"

namespace vellumark {

/// What a visible signature says, in UTF-8. Empty texts are left out.
struct SignatureTexts {
  ByteString caption;
  ByteString name;
  ByteString date;
  /// Lines of the signer's subject, and last the description of the key.
  StringList details;
};

/// In points. 0 leaves a size to the layout.
struct SignatureFontSizes {
  double caption = 0;
  double name = 0;
  double date = 0;
  double details = 0;
};

/// A font and the name under which the resources of the stream list it.
struct NamedFont {
  FontDictionary& font;
  std::string_view resource_name;
};

/// Writes the content stream of an upright signature of the given size: a frame, and the texts
/// inside it, wrapped and made as small as they must be to fit.
Status DrawSignature(const SignatureTexts& texts, const SignatureFontSizes& sizes,
                     NamedFont regular, NamedFont bold, double width, double height,
                     ByteString& content);

}  // namespace vellumark
