#include "components/explorer/explorer_engine.h"
#include "core/string_util.h"
#include "pdf/file.h"
#include "pdf/numbers.h"
#include "pdf/objects/stream.h"

namespace vellumark {
namespace {

Status Unsupported(ConfigurableObject& engine) {
  return engine.SetError(error::kUnsupportedObjectType, "Unsupported object type.");
}

/// A value read with its reference followed, compared with `target`.
bool Holds(PdfObject& value, const PdfObject* target) {
  PdfObject* followed = &value;
  return FollowReference(followed).ok() && followed == target;
}

/// What a reference stands for in a container: the value of its object, or itself.
Status TargetOf(PdfObject& object, PdfObject*& target) {
  target = &object;
  PdfReference* reference = As<PdfReference>(&object);
  if (!reference) return Status::Ok();
  PdfObject* value = nullptr;
  VM_TRY(reference->GetValue(value));
  if (value) target = value;
  return Status::Ok();
}

PdfString& MakeString(PdfFile& file, std::string_view value) {
  ByteString bytes;
  return PdfString::Create(file,
                           EngineHelpers::DecodeHexValue(value, bytes) ? bytes.view() : value);
}

}  // namespace

ByteString PdfExplorerEngine::MakeIndirect(PdfObject& object) {
  const PdfIndirectObject& indirect = document().AddIndirectObject(object);
  return Concat(indirect.number(), " ", indirect.generation(), " obj");
}

Status PdfExplorerEngine::MakeObject(int type, std::string_view value, PdfObject*& out) {
  PdfFile& file = document().file();
  switch (static_cast<NodeType>(type)) {
    case NodeType::kName:
      out = &PdfName::Create(file, value);
      return Status::Ok();
    case NodeType::kString:
      out = &MakeString(file, value);
      return Status::Ok();
    case NodeType::kReal: {
      PdfNumber& number = PdfNumber::Create(file);
      VM_TRY(number.SetValue(PdfHelpers::ParseNumber(value).value_or(0)));
      out = &number;
      return Status::Ok();
    }
    case NodeType::kInteger: {
      std::string_view digits = StringUtil::Trim(value);
      size_t end = !digits.empty() && (digits[0] == '-' || digits[0] == '+') ? 1 : 0;
      while (end < digits.size() && IsDigit(digits[end])) ++end;
      // A PDF integer may need the 64 bits of a file offset; more digits are refused rather
      // than cut to a different number.
      const std::string_view number = digits.substr(0, end);
      const bool no_digits = number.empty() || !IsDigit(number.back());
      const std::optional<int64_t> parsed =
          no_digits ? std::optional<int64_t>(0) : PdfHelpers::ParseLongInteger(number);
      if (!parsed) return SetError(error::kInvalidParameter, "Integer value is out of range.");
      out = &PdfNumber::Create(file, *parsed);
      return Status::Ok();
    }
    case NodeType::kBoolean:
      out = &PdfBoolean::Create(file, EngineHelpers::IsTrueText(value));
      return Status::Ok();
    case NodeType::kArray:
      out = &PdfArray::Create(file);
      return Status::Ok();
    case NodeType::kDictionary:
      out = &PdfDictionary::Create(file);
      return Status::Ok();
    case NodeType::kStream: {
      PdfStream& stream = PdfStream::Create(file);
      ByteString bytes;
      VM_TRY(
          stream.SetData(EngineHelpers::DecodeHexValue(value, bytes) ? bytes : ByteString(value)));
      out = &stream;
      return Status::Ok();
    }
    case NodeType::kOpaque:
      out = &PdfOpaque::Create(file, value);
      return Status::Ok();
    default:
      return Unsupported(*this);
  }
}

Status PdfExplorerEngine::AddContainer(std::string_view base_path, std::string_view name,
                                       bool dictionary, bool indirect, ByteString& path) {
  PdfFile& file = document().file();
  PdfObject& object = dictionary ? static_cast<PdfObject&>(PdfDictionary::Create(file))
                                 : static_cast<PdfObject&>(PdfArray::Create(file));
  return AddObjectAt(base_path, object, name, indirect, path);
}

Status PdfExplorerEngine::AddObject(std::string_view base_path, int type, std::string_view name,
                                    std::string_view value, bool indirect, ByteString& path) {
  PdfObject* object = nullptr;
  VM_TRY(MakeObject(type, value, object));
  return AddObjectAt(base_path, *object, name, indirect, path);
}

Status PdfExplorerEngine::AddOpaque(std::string_view base_path, std::string_view name,
                                    std::string_view value, ByteString& path) {
  return AddObjectAt(base_path, PdfOpaque::Create(document().file(), value), name, false, path);
}

Status PdfExplorerEngine::AddPrimitive(std::string_view base_path, std::string_view name,
                                       std::string_view value, ByteString& path) {
  PdfFile& file = document().file();
  PdfObject* object = nullptr;
  if (EqualsNoCase(value, "true") || EqualsNoCase(value, "false")) {
    object = &PdfBoolean::Create(file, EqualsNoCase(value, "true"));
  } else if (value.starts_with('/')) {
    object = &PdfName::Create(file, value.substr(1));
  } else if (const std::optional<double> number = PdfHelpers::ParseNumber(value)) {
    PdfNumber& created = PdfNumber::Create(file);
    VM_TRY(created.SetValue(*number));
    object = &created;
  } else {
    object = &MakeString(file, value);
  }
  return AddObjectAt(base_path, *object, name, false, path);
}

Status PdfExplorerEngine::AddReference(std::string_view base_path, std::string_view name,
                                       std::string_view reference_path, ByteString& path) {
  if (StringUtil::Trim(base_path).empty())
    return SetError(error::kReferenceAtRoot, "Cannot add reference to root.");
  NodeList found;
  VM_TRY(ResolveOne(reference_path, found));
  const PdfReference* reference = As<PdfReference>(found.front().object());
  if (!reference) return Unsupported(*this);
  // A reference of its own, so that the one found keeps its place and its parent.
  return AddObjectAt(base_path, PdfReference::Create(document().file(), reference->id()), name,
                     false, path);
}

Status PdfExplorerEngine::AddStream(std::string_view base_path, std::string_view name,
                                    std::string_view data, ByteString& path) {
  PdfStream& stream = PdfStream::Create(document().file());
  VM_TRY(stream.SetData(ByteString(data)));
  return AddObjectAt(base_path, stream, name, true, path);
}

template <typename InDictionary, typename InArray>
Status PdfExplorerEngine::ChangeContainer(PdfObject* container, const InDictionary& in_dictionary,
                                          const InArray& in_array) {
  if (PdfStream* stream = As<PdfStream>(container)) {
    VM_TRY(in_dictionary(stream->dictionary()));
  } else if (PdfDictionary* dictionary = As<PdfDictionary>(container)) {
    VM_TRY(in_dictionary(*dictionary));
  } else if (PdfArray* array = As<PdfArray>(container)) {
    VM_TRY(in_array(*array));
  } else {
    return Unsupported(*this);
  }
  container->MarkEnclosingChanged();
  RefreshNodesOf(*container);
  return Status::Ok();
}

Status PdfExplorerEngine::AddObjectAt(std::string_view base_path, PdfObject& object,
                                      std::string_view name, bool indirect, ByteString& path) {
  base_path = StringUtil::Trim(base_path);
  if (base_path.empty()) {
    if (!indirect) return SetError(error::kDirectObjectAtRoot, "Cannot add direct object to root.");
    if (!document().IsOpened()) return SetError(error::kPdfInternal, "The document is not opened.");
    path = MakeIndirect(object);
  } else {
    NodeList found;
    VM_TRY(ResolveOne(base_path, found));
    const ObjectNode& node = found.front();
    VM_TRY(ChangeContainer(
        node.ResolvedObject(),
        [&](PdfDictionary& dictionary) {
          return AddToDictionary(dictionary, node.path(), object, name, indirect, path);
        },
        [&](PdfArray& array) { return AddToArray(array, node.path(), object, indirect, path); }));
  }
  SetModified();
  return Status::Ok();
}

Status PdfExplorerEngine::AddToDictionary(PdfDictionary& dictionary, std::string_view base_path,
                                          PdfObject& object, std::string_view name, bool indirect,
                                          ByteString& path) {
  if (dictionary.FindEntry(name))
    return SetError(error::kObjectNameExists, "Object with this name already exists.");
  if (indirect) {
    path = MakeIndirect(object);
    dictionary.AddEntry(name, PdfReference::Create(*HolderOf(&object)));
  } else {
    dictionary.AddEntry(name, object);
    path = Concat(base_path, base_path.ends_with('/') ? "" : "/", name);
  }
  return Status::Ok();
}

Status PdfExplorerEngine::AddToArray(PdfArray& array, std::string_view base_path, PdfObject& object,
                                     bool indirect, ByteString& path) {
  if (indirect) {
    path = MakeIndirect(object);
    array.Append(PdfReference::Create(*HolderOf(&object)));
  } else {
    array.Append(object);
    path = Concat(base_path, "[", array.Count() - 1, "]");
  }
  return Status::Ok();
}

void PdfExplorerEngine::RefreshNodesOf(const PdfObject& container) {
  for (NodeList* list : {&root_objects_, &selected_objects_}) {
    for (ObjectNode& node : *list) {
      if (node.ResolvedObject() != &container) continue;
      node.BuildKeys();
      break;
    }
  }
}

// The entry that the path named holds the node's object itself; two entries that refer to the same
// object are told apart by that. An entry found by its value alone is the first that holds it.
Status PdfExplorerEngine::RemoveFromDictionary(PdfDictionary& dictionary, PdfObject& object) {
  const auto& entries = dictionary.entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (&entries[i].value() != &object) continue;
    dictionary.RemoveAt(static_cast<int>(i));
    return Status::Ok();
  }
  PdfObject* target = nullptr;
  VM_TRY(TargetOf(object, target));
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!Holds(entries[i].value(), target)) continue;
    dictionary.RemoveAt(static_cast<int>(i));
    break;
  }
  return Status::Ok();
}

Status PdfExplorerEngine::RemoveFromArray(PdfArray& array, PdfObject& object) {
  for (int i = 0; i < array.Count(); ++i) {
    if (array.GetItemPointer(i) != &object) continue;
    array.RemoveAt(i);
    return Status::Ok();
  }
  PdfObject* target = nullptr;
  VM_TRY(TargetOf(object, target));
  for (int i = 0; i < array.Count(); ++i) {
    if (!Holds(*array.GetItemPointer(i), target)) continue;
    array.RemoveAt(i);
    break;
  }
  return Status::Ok();
}

Status PdfExplorerEngine::RemoveObject(std::string_view path) {
  NodeList found;
  VM_TRY(ResolveOne(path, found));
  const ObjectNode& node = found.front();
  PdfObject* object = node.object();
  if (!object) return Unsupported(*this);
  PdfObject* container = node.GetParentContainer();

  // A reference of the file's own list, or one that nothing holds: the object stays in the file,
  // and only leaves the update.
  if (PdfReference* reference = As<PdfReference>(object); reference && !container) {
    PdfIndirectObject* indirect = nullptr;
    VM_TRY(reference->Resolve(indirect));
    if (indirect) indirect->KeepOutOfUpdate();
    SetModified();
    return Status::Ok();
  }
  VM_TRY(ChangeContainer(
      container,
      [&](PdfDictionary& dictionary) { return RemoveFromDictionary(dictionary, *object); },
      [&](PdfArray& array) { return RemoveFromArray(array, *object); }));
  SetModified();
  return Status::Ok();
}

}  // namespace vellumark
