#include <climits>
#include <vector>

#include "components/explorer/explorer_engine.h"
#include "core/string_util.h"
#include "pdf/file.h"
#include "pdf/objects/stream.h"

namespace vellumark {
namespace {

struct PathRecord {
  ByteString path;
  PdfObject* object;
};

/// An optional sign, then the digits up to the first other byte; 0 without a digit.
int LeadingDecimal(std::string_view text) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) i = 1;
  int64_t value = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i)
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), INT_MAX);
  return static_cast<int>(negative ? -value : value);
}

std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> components;
  while (!path.empty()) {
    const std::string_view component = StringUtil::Trim(CutAtChar(path, '/'));
    if (!component.empty()) components.push_back(component);
  }
  return components;
}

std::string_view HeaderText(ObjectId id, ByteString& out) {
  out = Concat(id.number, " ", id.generation, " obj");
  return out;
}

/// Where a component's key ends: the whole of it, unless a "[" follows its first byte.
Status KeyOfComponent(ConfigurableObject& engine, std::string_view component,
                      std::string_view& key) {
  const size_t bracket = component.find('[');
  if (bracket == std::string_view::npos || bracket == 0) {
    key = component;
    return Status::Ok();
  }
  if (!component.ends_with(']')) return engine.SetError(error::kInvalidPath, "Invalid path.");
  key = component.substr(0, bracket);
  return Status::Ok();
}

/// An index as written between brackets: -2 for last(), -2 - k for last()-k.
int IndexOfText(std::string_view inside) {
  const ByteString text = StringUtil::ToLower(StringUtil::Trim(inside));
  if (!text.view().starts_with("last()")) return LeadingDecimal(text);
  const size_t minus = text.view().find('-');
  const int back = minus == std::string_view::npos
                       ? 0
                       : LeadingDecimal(StringUtil::Trim(text.view().substr(minus + 1)));
  return -2 - back;
}

/// The indexes after a component's key, one for each bracket, in order: arrays in arrays are
/// written "/Key[0][1]", as the paths handed out name them.
Status IndexOfComponent(ConfigurableObject& engine, std::string_view component,
                        std::vector<int>& indexes) {
  indexes.clear();
  const size_t bracket = component.find('[');
  if (bracket == std::string_view::npos || bracket == 0) return Status::Ok();
  std::string_view rest = component.substr(bracket);
  while (!rest.empty()) {
    const size_t close = rest.find(']');
    if (rest.front() != '[' || close == std::string_view::npos) {
      return engine.SetError(error::kInvalidPath, "Invalid path.");
    }
    indexes.push_back(IndexOfText(rest.substr(1, close - 1)));
    rest.remove_prefix(close + 1);
  }
  return Status::Ok();
}

/// A reference stands for what its object holds, or for itself when it holds nothing.
Status ValueOf(PdfObject* object, PdfObject*& out) {
  out = object;
  PdfReference* reference = As<PdfReference>(object);
  if (!reference) return Status::Ok();
  PdfObject* value = nullptr;
  VM_TRY(reference->GetValue(value));
  if (value) out = value;
  return Status::Ok();
}

const PdfDictionary* EntriesOf(PdfObject* object) {
  if (const PdfStream* stream = As<PdfStream>(object)) return &stream->dictionary();
  return As<PdfDictionary>(object);
}

/// Back on an earlier record that names the same object, so that a walk through Parent returns to
/// the path it came from.
bool TrimToReference(const PdfReference& reference, std::vector<PathRecord>& records) {
  for (size_t i = records.size(); i-- > 0;) {
    const PdfReference* held = As<PdfReference>(records[i].object);
    if (held && held->id() == reference.id()) {
      records.resize(i + 1);
      return true;
    }
  }
  return false;
}

}  // namespace

Status PdfExplorerEngine::ResolveAll(NodeList& list) {
  if (document().IsOpened()) {
    RootObjectList& objects = document().file().root_objects();
    ByteString path;
    // By index: resolving a reference can repair the table and so lengthen the list.
    for (int i = 0; i < objects.Count(); ++i) {
      PdfReference* reference = objects.GetItem(i);
      if (reference->number() != 0)
        VM_TRY(AddNode(reference, HeaderText(reference->id(), path), list));
    }
  }
  return AddNode(document().IsOpened() ? document().file().trailer() : nullptr, "/", list);
}

Status PdfExplorerEngine::ResolvePath(std::string_view path, NodeList& list) {
  if (path == "*") return ResolveAll(list);
  PdfObject* trailer = document().IsOpened() ? document().file().trailer() : nullptr;
  std::vector<PathRecord> records{{ByteString(), trailer}};
  const std::vector<std::string_view> components = SplitPath(path);

  size_t first = 0;
  if (!components.empty() && components[0].size() >= 4 && components[0].ends_with(" obj")) {
    ByteString header(components[0]);
    header.ReplaceAll(" obj", "");
    std::vector<std::string_view> numbers;
    std::string_view rest = header;
    while (!rest.empty()) {
      const std::string_view item = StringUtil::Trim(CutAtChar(rest, ' '));
      if (!item.empty()) numbers.push_back(item);
    }
    if (numbers.size() != 2) return SetError(error::kInvalidPath, "Invalid path.");
    const ObjectId id{LeadingDecimal(numbers[0]), LeadingDecimal(numbers[1])};
    PdfReference* reference =
        document().IsOpened() ? document().file().root_objects().FindReference(id) : nullptr;
    if (!reference) return Status::Ok();
    ByteString text;
    records = {{ByteString(HeaderText(id, text)), reference}};
    first = 1;
  }

  bool all = false;
  for (size_t i = first; i < components.size(); ++i) {
    const std::string_view component = components[i];
    all = component == "*" && i + 1 == components.size();
    if (component == "." || component == "*") continue;
    if (component == "..") {
      if (records.size() < 2) return Status::Ok();
      records.pop_back();
      continue;
    }
    std::string_view key;
    VM_TRY(KeyOfComponent(*this, component, key));
    std::vector<int> indexes;
    VM_TRY(IndexOfComponent(*this, component, indexes));
    PdfObject* current = nullptr;
    VM_TRY(ValueOf(records.back().object, current));
    const PdfDictionary* entries = EntriesOf(current);
    PdfObject* child = entries ? entries->FindEntry(key) : nullptr;
    if (!child) return Status::Ok();
    ByteString step_path = Concat(records.back().path, "/", key);

    for (const int index : indexes) {
      if (index == -1) continue;  // "[-1]" names no item: the array itself
      PdfObject* value = nullptr;
      VM_TRY(ValueOf(child, value));
      const PdfArray* array = As<PdfArray>(value);
      if (!array) return Status::Ok();
      const int item = index < 0 ? array->Count() + index + 1 : index;
      if (item < 0 || item >= array->Count()) return Status::Ok();
      child = array->GetItemPointer(item);
      step_path.Append(Concat("[", item, "]"));
    }
    const PdfReference* reference = As<PdfReference>(child);
    if (!reference || !TrimToReference(*reference, records))
      records.push_back({std::move(step_path), child});
  }

  const PathRecord& top = records.back();
  if (!all) return AddNode(top.object, top.path.empty() ? "/" : top.path.view(), list);
  PdfObject* current = nullptr;
  VM_TRY(ValueOf(top.object, current));
  if (const PdfDictionary* entries = EntriesOf(current)) {
    for (const PdfDictionaryEntry& entry : entries->entries())
      VM_TRY(AddNode(&entry.value(), Concat(top.path, "/", entry.key()), list));
  } else if (const PdfArray* array = As<PdfArray>(current)) {
    for (int i = 0; i < array->Count(); ++i)
      VM_TRY(AddNode(array->GetItemPointer(i), Concat(top.path, "[", i, "]"), list));
  }
  return Status::Ok();
}

Status PdfExplorerEngine::ResolveOne(std::string_view path, NodeList& list) {
  VM_TRY(ResolvePath(path, list));
  if (list.empty()) return SetError(error::kInvalidPath, "Invalid path.");
  if (list.size() > 1) return SetError(error::kInvalidPath, "Invalid path (more than one object).");
  return Status::Ok();
}

}  // namespace vellumark
