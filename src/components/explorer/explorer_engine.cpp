#include "components/explorer/explorer_engine.h"

#include "pdf/file.h"
#include "pdf/objects/dictionary.h"

namespace vellumark {

PdfExplorerEngine::PdfExplorerEngine() { Reset(); }

void PdfExplorerEngine::Reset() {
  PdfEngineBase::Reset();
  root_objects_.clear();
  selected_objects_.clear();
  string_encoding_ = StringEncoding::kAuto;
  max_object_data_size_ = kDefaultMaxObjectDataSize;
}

Status PdfExplorerEngine::Config(const ConfigRequest& request) {
  if (request.NameIs("StringEncoding")) {
    if (request.query) {
      constexpr std::string_view kNames[] = {"Auto", "Hex", "Binary"};
      return ReturnConfigText(kNames[static_cast<int>(string_encoding_)]);
    }
    SetStringEncoding(request.value.EqualsNoCase("Hex")      ? StringEncoding::kHex
                      : request.value.EqualsNoCase("Binary") ? StringEncoding::kBinary
                                                             : StringEncoding::kAuto);
    return Status::Ok();
  }
  if (const auto applied =
          ApplySetting(request, {{"MaxObjectDataSize", CostBound{&max_object_data_size_}}})) {
    return *applied;
  }
  // The explorer writes objects as the host gives them, so the settings that shape what the
  // other engines make do not apply to it.
  for (const std::string_view refused :
       {"AFRelationship", "FontPaths", "FallbackFont", "EnforcePDFA", "PDFALevel", "PDFAPolicy",
        "OwnerPassword"}) {
    if (request.NameIs(refused)) return ConfigurableObject::Config(request);
  }
  return PdfEngineBase::Config(request);
}

Status PdfExplorerEngine::CreateNew() {
  VM_TRY(PdfEngineBase::CreateNew());
  return FillRootObjects();
}

void PdfExplorerEngine::SetRootObjectValue(int index, std::string_view value) {
  root_objects_[index].SetValue(value);
}

void PdfExplorerEngine::SetSelectedObjectValue(int index, std::string_view value) {
  selected_objects_[index].SetValue(value);
}

bool PdfExplorerEngine::HasChanges() { return modified() || HasChangedNodes(); }

Status PdfExplorerEngine::OnDocumentOpened() { return FillRootObjects(); }

Status PdfExplorerEngine::BeforeSave() {
  bool committed = false;
  VM_TRY(CommitNodes(selected_objects_, committed));
  return CommitNodes(root_objects_, committed);
}

void PdfExplorerEngine::OnDocumentClosed() {
  root_objects_.clear();
  selected_objects_.clear();
}

Status PdfExplorerEngine::AddNode(PdfObject* object, std::string_view path, NodeList& list) {
  ObjectNode node(object, path, string_encoding_);
  VM_TRY(node.Load());
  list.push_back(std::move(node));
  return Status::Ok();
}

Status PdfExplorerEngine::FillRootObjects() {
  root_objects_.clear();
  selected_objects_.clear();
  const PdfDictionary* trailer = document().file().trailer();
  if (!trailer) return Status::Ok();
  for (const PdfDictionaryEntry& entry : trailer->entries())
    VM_TRY(AddNode(&entry.value(), Concat("/", entry.key()), root_objects_));
  return Status::Ok();
}

Status PdfExplorerEngine::Select(std::string_view filter, bool clear_existing) {
  bool committed = false;
  VM_TRY(CommitNodes(selected_objects_, committed));
  if (committed) SetModified();
  if (clear_existing) selected_objects_.clear();
  return ResolvePath(filter, selected_objects_);
}

Status PdfExplorerEngine::CommitNodes(NodeList& list, bool& committed) {
  for (ObjectNode& node : list) {
    if (!node.IsChanged()) continue;
    VM_TRY(node.Commit());
    committed = true;
  }
  return Status::Ok();
}

bool PdfExplorerEngine::HasChangedNodes() const {
  const auto changed = [](const ObjectNode& node) { return node.IsChanged(); };
  return std::ranges::any_of(root_objects_, changed) ||
         std::ranges::any_of(selected_objects_, changed);
}

void PdfExplorerEngine::SetStringEncoding(StringEncoding encoding) {
  string_encoding_ = encoding;
  for (NodeList* list : {&root_objects_, &selected_objects_}) {
    for (ObjectNode& node : *list) {
      node.SetEncoding(encoding);
      if (node.type() == NodeType::kString) node.BuildStringValue();
    }
  }
}

}  // namespace vellumark
