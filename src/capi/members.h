#pragma once

#include <functional>
#include <memory>

#include "capi/member_table.h"

namespace vellumark {

class Certificate;
struct IoSettings;

const MemberTable& PdfSignMembers();
const MemberTable& PdfVerifyMembers();
const MemberTable& PdfEncryptMembers();
const MemberTable& PdfDecryptMembers();
const MemberTable& PdfFormMembers();
const MemberTable& PdfExplorerMembers();
const MemberTable& PdfEditMembers();
const MemberTable& CertMgrMembers();

/// The table of a PDF engine that `create_engine` makes, with `events`: each method that the host
/// calls from outside an event starts a new round of the engine's work.
MemberTable NewPdfTable(std::function<std::unique_ptr<ConfigurableObject>()> create_engine,
                        std::vector<Event> events);

/// A PDF engine's method that sets the host's stream (the one of its argument) as `stream` of the
/// document settings.
Method StreamSetter(DataStream* IoSettings::*stream);

/// A PDF engine's Reset.
Method ResetMethod();

/// An editing engine's Encrypted, which an event may ask.
Method EncryptedMethod();

/// An editing engine's GetPageProperty: a page index and the property's name.
Method PagePropertyMethod();

enum class Access { kReadOnly, kWritable };

/// The attachment list of an engine: its count at `count_number`, the VM_ATTACHMENT fields after
/// it.
void AddAttachmentFields(MemberTable& table, int count_number);

/// The document settings of a PDF engine: the input data and file side by side at `input_base`,
/// and at `output_base` the output data and file, overwrite and, `with_password`, the password.
void AddInputAndOutput(MemberTable& table, int input_base, int output_base, bool with_password);

/// The text style of an editing engine at `font_base`: colour, font name, size and style; and
/// where the next item goes at `position_base`: page index, x and y.
void AddStyleAndPosition(MemberTable& table, int font_base, int position_base);

/// Places the VM_CERT fields of the certificate that `locate` finds at `base`.
void AddCertificateFields(MemberTable& table, int base,
                          const std::function<Certificate&(const PropertyCall&)>& locate,
                          Access access, const std::shared_ptr<const Collection>& collection = {});

}  // namespace vellumark
