#include "auth/kerberos/krb5_config_file.h"

#include "core/errors.h"
#include "core/file_handle.h"
#include "core/string_util.h"

namespace vellumark {
namespace {

constexpr std::string_view kSections[] = {"libdefaults", "realms", "domain_realm", "capaths"};

/// The lines of the text: any line end, trimmed of control bytes and blanks, without empty lines
/// and comment lines.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && static_cast<uint8_t>(line.front()) < 33) line.remove_prefix(1);
    while (!line.empty() && static_cast<uint8_t>(line.back()) < 33) line.remove_suffix(1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    lines.push_back(line);
  }
  return lines;
}

std::string_view TrimBlanks(std::string_view text) { return StringUtil::Trim(text, " \t"); }

}  // namespace

void Krb5ConfigFile::Reset() {
  path_.Clear();
  default_realm_.Clear();
  realms_.clear();
}

Status Krb5ConfigFile::Load(std::string_view path) {
  Reset();
  path_.Assign(path);
  if (path.empty()) return Status::Ok();
  ByteString text;
  VM_TRY(FileHandle::ReadFile(path, text));
  return Parse(text);
}

Status Krb5ConfigFile::Parse(std::string_view text) {
  const std::vector<std::string_view> lines = Lines(text);
  for (const std::string_view section : kSections) {
    const ByteString header = Concat('[', section, ']');
    size_t at = 0;
    while (at < lines.size() && lines[at] != header.view()) ++at;
    Realm* open_realm = nullptr;
    const bool braces = section == "realms" || section == "capaths";
    for (++at; at < lines.size() && !lines[at].starts_with('['); ++at) {
      const std::string_view line = lines[at];
      if (braces && line == "}") {
        open_realm = nullptr;
        continue;
      }
      const size_t equals = line.find('=');
      if (equals == std::string_view::npos) {
        return SetError(error::kInvalidParameter, "Invalid Krb5 config file");
      }
      const std::string_view key = TrimBlanks(line.substr(0, equals));
      std::string_view value = TrimBlanks(line.substr(equals + 1));
      value = TrimBlanks(value.substr(0, value.find_first_of(";#")));
      if (section == "libdefaults") {
        if (EqualsNoCase(key, "default_realm")) default_realm_.Assign(value);
      } else if (section == "realms") {
        if (value == "{") {
          realms_.push_back({ByteString(key), {}});
          open_realm = &realms_.back();
        } else if (open_realm && EqualsNoCase(key, "kdc")) {
          open_realm->kdcs.emplace_back(value);
        }
      }
    }
  }
  return Status::Ok();
}

std::vector<ByteString> Krb5ConfigFile::FindRealmKdcs(std::string_view realm) const {
  for (const Realm& entry : realms_) {
    if (EqualsNoCase(entry.name, realm)) return entry.kdcs;
  }
  return {};
}

}  // namespace vellumark
