/*
 * Converts between a signature's build properties and their dictionaries. Read and Write both walk
 * one table that ties each key to a member, so the two cannot disagree about which entries exist.
 * Values that are absent in the dictionary become empty ones in memory, and Write leaves empty
 * ones out again.
 */
#include "document/build_properties.h"

#include <utility>

#include "document/text_entries.h"
#include "pdf/date.h"

namespace vellumark {
namespace {

// The order here is the order in which Write adds the dictionaries. A new entry also has to be
// added to IsEmpty, which does not use the table.
constexpr std::pair<std::string_view, BuildProperties BuildPropertiesDict::*> kMembers[] = {
    {"Filter", &BuildPropertiesDict::filter},
    {"PubSec", &BuildPropertiesDict::pub_sec},
    {"App", &BuildPropertiesDict::app},
    {"SigQ", &BuildPropertiesDict::sig_q},
};

// Keeps three states apart: true, false and not stated. WriteSwitch writes a stated false but
// leaves out an unstated one.
std::optional<bool> FindSwitch(const PdfDictionary& dictionary, std::string_view key) {
  const auto* value = dictionary.Find<PdfBoolean>(key);
  return value ? std::optional(value->IsTrue()) : std::nullopt;
}

void WriteSwitch(PdfDictionary& dictionary, std::string_view key, std::optional<bool> value) {
  if (value) dictionary.SetBoolean(key, *value);
}

BuildProperties ReadBuildData(const PdfDictionary& dictionary, std::string_view key) {
  BuildProperties data;
  data.name = dictionary.FindName("Name");
  PdfHelpers::ParsePdfDate(DocumentHelpers::FindText(dictionary, "Date"), data.date, nullptr)
      .Ignore();
  data.r = dictionary.FindInteger("R");
  data.v = dictionary.FindInteger("V");
  data.pre_release = FindSwitch(dictionary, "PreRelease");
  data.non_e_font_no_warn = FindSwitch(dictionary, "NonEFontNoWarn");
  data.trusted_mode = FindSwitch(dictionary, "TrustedMode");
  const auto* systems = dictionary.Find<PdfArray>("OS");
  for (int i = 0; systems && i < systems->Count(); ++i) {
    // Items that are not names are passed over, and the rest keep their order.
    if (const auto* name = systems->Find<PdfName>(i)) data.os.Append(name->GetText());
  }
  // All four dictionaries share one struct, so the key decides whether this entry is looked for.
  if (key == "App") data.r_ex = DocumentHelpers::FindText(dictionary, "REx");
  if (key == "SigQ") data.preview = FindSwitch(dictionary, "Preview");
  return data;
}

Status WriteBuildData(const BuildProperties& data, PdfDictionary& dictionary, bool with_offset) {
  if (!data.name.empty()) dictionary.SetName("Name", data.name);
  if (data.date != DateTime()) {
    dictionary.SetString("Date", PdfHelpers::FormatPdfDate(data.date, with_offset));
  }
  if (data.r != 0) dictionary.SetInteger("R", data.r);
  WriteSwitch(dictionary, "PreRelease", data.pre_release);
  if (!data.os.empty()) {
    PdfArray& systems = dictionary.AddArray("OS");
    for (const std::string_view name : data.os) systems.AppendName(name);
  }
  WriteSwitch(dictionary, "NonEFontNoWarn", data.non_e_font_no_warn);
  WriteSwitch(dictionary, "TrustedMode", data.trusted_mode);
  if (data.v != 0) dictionary.SetInteger("V", data.v);
  ByteString r_ex;
  // A failed conversion ends the writing here, with the entries above already in the dictionary.
  VM_TRY(PdfHelpers::ToPdfTextString(data.r_ex, r_ex));
  if (!r_ex.empty()) dictionary.SetString("REx", r_ex);
  WriteSwitch(dictionary, "Preview", data.preview);
  return Status::Ok();
}

}  // namespace

// A switch that is stated as false counts as content, so it keeps its dictionary from being left
// out.
bool BuildPropertiesDict::IsEmpty() const {
  return app.IsEmpty() && filter.IsEmpty() && pub_sec.IsEmpty() && sig_q.IsEmpty();
}

Status BuildPropertiesDict::Read(const PdfDictionary& dictionary) {
  for (const auto& [key, member] : kMembers) {
    PdfDictionary* data = nullptr;
    VM_TRY(dictionary.GetDictionary(key, data));
    // A missing dictionary resets its member, so nothing from an earlier Read survives. After an
    // error, the members earlier in the table are already replaced.
    this->*member = data ? ReadBuildData(*data, key) : BuildProperties();
  }
  return Status::Ok();
}

Status BuildPropertiesDict::Write(PdfDictionary& dictionary, bool dates_with_offset) const {
  for (const auto& [key, member] : kMembers) {
    const BuildProperties& data = this->*member;
    // Checked before AddDictionary, which would otherwise leave an empty dictionary behind.
    if (data.IsEmpty()) continue;
    VM_TRY(WriteBuildData(data, dictionary.AddDictionary(key), dates_with_offset));
  }
  return Status::Ok();
}

}  // namespace vellumark
