#pragma once

#include <optional>

#include "core/date_time.h"
#include "core/string_list.h"
#include "pdf/objects/dictionary.h"

namespace vellumark {

/// One build data dictionary: what a piece of software says about itself. Empty texts and zeros are
/// not written.
struct BuildProperties {
  bool IsEmpty() const { return *this == BuildProperties(); }
  friend bool operator==(const BuildProperties&, const BuildProperties&) = default;

  ByteString name;
  StringArray os;
  DateTime date;
  int r = 0;
  int v = 0;
  std::optional<bool> pre_release;
  std::optional<bool> non_e_font_no_warn;
  std::optional<bool> trusted_mode;
  /// REx, which only App has.
  ByteString r_ex;
  /// Only SigQ has it.
  std::optional<bool> preview;
};

/// The Prop_Build entry of a signature dictionary.
struct BuildPropertiesDict {
  bool IsEmpty() const;
  /// A date that cannot be read counts as absent: many producers write free text there.
  Status Read(const PdfDictionary& dictionary);
  Status Write(PdfDictionary& dictionary, bool dates_with_offset) const;

  BuildProperties app;
  BuildProperties filter;
  BuildProperties pub_sec;
  BuildProperties sig_q;
};

}  // namespace vellumark
