#pragma once

#include <deque>
#include <string_view>
#include <vector>

#include "components/explorer/object_node.h"
#include "components/pdf_engine/engine_base.h"

namespace vellumark {

/// The engine of PDFExplorer, which reads and writes a document at the level of its objects. It
/// shows the entries of the trailer as the root objects and what `select` finds as the selected
/// objects; both are addressed by paths:
///
///   *                   every indirect object, then the trailer
///   /Root/Pages/Kids[0] keys from the trailer, an item of an array; [last()], [last()-k] and a
///                       negative index count from the end
///   12 0 obj/Type       a walk that starts at an indirect object
///   . and ..            here and back; "*" at the end: every entry or item
///
/// Methods change the document at once; a node's value text reaches its object when the node is
/// committed, at the next `select` for the selection and before every save for both lists.
class PdfExplorerEngine final : public PdfEngineBase {
 public:
  using NodeList = std::deque<ObjectNode>;

  PdfExplorerEngine();

  void Reset() override;
  Status Config(const ConfigRequest& request) override;
  /// A blank document, whose trailer entries become the root objects.
  Status CreateNew();

  const NodeList& RootObjects() const { return root_objects_; }
  const NodeList& SelectedObjects() const { return selected_objects_; }
  /// Only the value of a node can change from outside.
  void SetRootObjectValue(int index, std::string_view value);
  void SetSelectedObjectValue(int index, std::string_view value);

  Status Select(std::string_view filter, bool clear_existing);

  // object_paths.cpp

  /// Appends a node for each object that the path names; a path that names none is no failure.
  Status ResolvePath(std::string_view path, NodeList& list);

  // object_data.cpp

  /// The bytes of a string, or the decoded data of a stream.
  Status GetObjectData(std::string_view path, ByteString& data);
  Status SetObjectData(std::string_view path, std::string_view data);
  /// GetObjectData into the stream; nothing for a null one. kStreamTookLess when the stream stops
  /// taking bytes before the end.
  Status GetObjectDataToStream(std::string_view path, DataStream* stream);
  /// SetObjectData with what the stream holds from where it stands to its end.
  Status SetObjectDataFromStream(std::string_view path, DataStream& stream);

  // object_changes.cpp, where the add methods answer the path of the new object.

  Status AddContainer(std::string_view base_path, std::string_view name, bool dictionary,
                      bool indirect, ByteString& path);
  Status AddObject(std::string_view base_path, int type, std::string_view name,
                   std::string_view value, bool indirect, ByteString& path);
  Status AddOpaque(std::string_view base_path, std::string_view name, std::string_view value,
                   ByteString& path);
  Status AddPrimitive(std::string_view base_path, std::string_view name, std::string_view value,
                      ByteString& path);
  Status AddReference(std::string_view base_path, std::string_view name,
                      std::string_view reference_path, ByteString& path);
  Status AddStream(std::string_view base_path, std::string_view name, std::string_view data,
                   ByteString& path);
  Status RemoveObject(std::string_view path);

 private:
  bool HasChanges() override;
  Status OnDocumentOpened() override;
  Status BeforeSave() override;
  void OnDocumentClosed() override;

  Status AddNode(PdfObject* object, std::string_view path, NodeList& list);
  Status FillRootObjects();
  /// Answers whether a node was written.
  Status CommitNodes(NodeList& list, bool& committed);
  bool HasChangedNodes() const;
  void SetStringEncoding(StringEncoding encoding);

  // object_paths.cpp
  Status ResolveAll(NodeList& list);
  /// The one node that a path names, or kInvalidPath.
  Status ResolveOne(std::string_view path, NodeList& list);

  // object_changes.cpp
  Status AddObjectAt(std::string_view base_path, PdfObject& object, std::string_view name,
                     bool indirect, ByteString& path);
  Status AddToDictionary(PdfDictionary& dictionary, std::string_view base_path, PdfObject& object,
                         std::string_view name, bool indirect, ByteString& path);
  Status AddToArray(PdfArray& array, std::string_view base_path, PdfObject& object, bool indirect,
                    ByteString& path);
  ByteString MakeIndirect(PdfObject& object);
  /// These remove the first entry or item that holds `object`, or the value of the indirect
  /// object that it refers to.
  Status RemoveFromDictionary(PdfDictionary& dictionary, PdfObject& object);
  Status RemoveFromArray(PdfArray& array, PdfObject& object);
  /// Changes `container` through `in_dictionary`, given a stream's dictionary for a stream, or
  /// through `in_array`, then marks it changed and refreshes its nodes; any other object, or
  /// none, is of an unsupported type.
  template <typename InDictionary, typename InArray>
  Status ChangeContainer(PdfObject* container, const InDictionary& in_dictionary,
                         const InArray& in_array);
  Status MakeObject(int type, std::string_view value, PdfObject*& out);
  void RefreshNodesOf(const PdfObject& container);

  StringEncoding string_encoding_ = StringEncoding::kAuto;
  /// The MaxObjectDataSize setting: what getObjectData may inflate a stream to, in bytes, below the
  /// budget of the document; 0 leaves the budget alone.
  int max_object_data_size_ = kDefaultMaxObjectDataSize;
  static constexpr int kDefaultMaxObjectDataSize = 16 << 20;
  NodeList root_objects_;
  NodeList selected_objects_;
};

}  // namespace vellumark
