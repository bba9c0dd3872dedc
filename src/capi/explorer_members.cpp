// The numbered members of PDFExplorer.

#include "capi/members.h"
#include "components/explorer/explorer_engine.h"

namespace vellumark {
namespace {

using Call = const PropertyCall&;
using NodeList = PdfExplorerEngine::NodeList;

// Serves property calls and method calls alike, since both offer the same engine accessor.
template <typename AnyCall>
PdfExplorerEngine& Engine(const AnyCall& call) {
  // The word template is needed because the type of call depends on AnyCall; without it the
  // compiler would read the following < as a comparison.
  return call.template engine<PdfExplorerEngine>();
}

/// The eleven fields of the nodes of one list, from `base` on.
void AddNodeList(MemberTable& table, int count_number, int base,
                 const NodeList& (PdfExplorerEngine::*list)() const,
                 void (PdfExplorerEngine::*set_value)(int, std::string_view)) {
  // The lambda copies the member pointer and finds the engine through the call, so it can stay in
  // the table after this function returns, and each read sees the list as it is at that moment.
  const auto nodes = [list](Call c) -> const NodeList& { return (Engine(c).*list)(); };
  table.properties[count_number] =
      Computed([nodes](Call c) { return static_cast<int>(nodes(c).size()); });
  // One Collection is shared by the eleven fields. It asks for the list size at the time of the
  // call, because the list changes while the table stays constant.
  const auto collection = std::make_shared<Collection>(Collection{
      [nodes](Call c) { return nodes(c).size(); }, "Invalid RootObjectIndex, (out of bounds)."});
  // There is no range check here: the index must already lie below the count that the collection
  // reports.
  const auto node = [nodes](Call c) -> const ObjectNode& { return nodes(c)[c.index()]; };
  // The helper itself captures by reference because it is used only inside this function, but the
  // getter it stores must copy node and read, which would otherwise dangle once the function
  // returns.
  const auto number = [&](VellumarkObjectFields field, auto read) {
    table.properties[base + field] = Computed([=](Call c) { return read(node(c)); });
  };
  // The stored lambda names its reference return type on purpose. With a deduced type it would
  // return a copy of the node's string instead of the string itself.
  const auto text = [&](VellumarkObjectFields field,
                        const ByteString& (ObjectNode::*read)() const) {
    table.properties[base + field] =
        Field([=](Call c) -> const ByteString& { return (node(c).*read)(); });
  };
  // Offsets and sizes are int64_t, so they go out through AnswerLong and are not narrowed to int
  // as a plain number would be.
  const auto wide = [&](VellumarkObjectFields field, int64_t (ObjectNode::*read)() const) {
    table.properties[base + field].get = [=](PropertyCall& c) {
      c.AnswerLong((node(c).*read)());
      return Status::Ok();
    };
  };
  // generate-members: begin PDFObject
  number(VM_OBJECT_CONTAINER, [](const ObjectNode& n) { return n.IsContainer() ? 1 : 0; });
  number(VM_OBJECT_DISPOSITION,
         [](const ObjectNode& n) { return static_cast<int>(n.disposition()); });
  number(VM_OBJECT_ELEMENT_COUNT, [](const ObjectNode& n) { return n.element_count(); });
  number(VM_OBJECT_GEN_NUMBER, [](const ObjectNode& n) { return n.generation(); });
  text(VM_OBJECT_KEYS, &ObjectNode::keys);
  number(VM_OBJECT_OBJECT_NUMBER, [](const ObjectNode& n) { return n.object_number(); });
  number(VM_OBJECT_OBJECT_TYPE, [](const ObjectNode& n) { return static_cast<int>(n.type()); });
  wide(VM_OBJECT_OFFSET, &ObjectNode::offset);
  text(VM_OBJECT_PATH, &ObjectNode::path);
  wide(VM_OBJECT_SIZE, &ObjectNode::size);
  // This assigns the whole property, so the setter below has to follow it; in the opposite order
  // the setter would be overwritten.
  text(VM_OBJECT_VALUE, &ObjectNode::value);
  // generate-members: end
  table.properties[base + VM_OBJECT_VALUE].set = [set_value](Call c) {
    (Engine(c).*set_value)(c.index(), c.Text());
    // The engine's setter returns nothing, so the host gets success from this handler whatever the
    // setter did with the text.
    return Status::Ok();
  };
  // This has to come last, since the helpers above replace whole properties and would drop a
  // collection set earlier. It also relies on the field constants running without a gap from
  // VM_OBJECT_CONTAINER to VM_OBJECT_VALUE.
  for (int field = VM_OBJECT_CONTAINER; field <= VM_OBJECT_VALUE; ++field)
    table.properties[base + field].collection = collection;
}

/// An add method: its arguments, then the path of the new object as the answer.
template <typename Run>
Method AddMethod(int argument_count, Run run) {
  // The engine fills the local path, and the answer is stored only on success, so after a failure
  // the result slot keeps what the host put there.
  return {[run](MethodCall& c) {
            ByteString path;
            const Status status = run(c, path);
            if (status.ok()) c.Answer(path);
            return status;
          },
          argument_count};
}

/// Numbers that the method list keeps free.
Method Nothing() {
  // Reports success without looking at the arguments, the engine or the result slot.
  return {.run = [](MethodCall&) { return Status::Ok(); }, .reentrant = true};
}

// generate-members: begin PDFExplorer
// The properties of src/capi/members/pdf_explorer.table.
void AddPDFExplorerProperties(MemberTable& table) {
  AddInputAndOutput(table, VM_EXPLORER_INPUT_DATA, VM_EXPLORER_OUTPUT_DATA, false);
  // Both lists use the same code and differ in their base number: base + VM_OBJECT_PATH is the
  // path of a root node here and that of a selected node in the next call.
  AddNodeList(table, VM_EXPLORER_ROOT_OBJECT_COUNT, VM_EXPLORER_ROOT_OBJECT,
              &PdfExplorerEngine::RootObjects, &PdfExplorerEngine::SetRootObjectValue);
  AddNodeList(table, VM_EXPLORER_SELECTED_OBJECT_COUNT, VM_EXPLORER_SELECTED_OBJECT,
              &PdfExplorerEngine::SelectedObjects, &PdfExplorerEngine::SetSelectedObjectValue);
}
// generate-members: end

MemberTable BuildExplorerTable() {
  MemberTable table = NewPdfTable([] { return std::make_unique<PdfExplorerEngine>(); },
                                  {Event::kError, Event::kLog});
  AddPDFExplorerProperties(table);

  // Plain assignment replaces the whole map, so a method belongs in this list even if NewPdfTable
  // already supplied one under its number.
  table.methods = {
      {VM_EXPLORER_DO_ADD_CONTAINER,
       AddMethod(4,
                 [](MethodCall& c, ByteString& path) {
                   // The arguments sit in argv[0] to argv[3], so for a call with four arguments
                   // the path is answered in argv[4].
                   return Engine(c).AddContainer(c.Text(0), c.Text(1), c.Int(2), c.Int(3), path);
                 })},
      {VM_EXPLORER_DO_ADD_OBJECT, AddMethod(5,
                                            [](MethodCall& c, ByteString& path) {
                                              return Engine(c).AddObject(c.Text(0), c.Int(1),
                                                                         c.Text(2), c.Text(3),
                                                                         c.Int(4), path);
                                            })},
      {VM_EXPLORER_DO_ADD_OPAQUE, AddMethod(3,
                                            [](MethodCall& c, ByteString& path) {
                                              return Engine(c).AddOpaque(c.Text(0), c.Text(1),
                                                                         c.Text(2), path);
                                            })},
      {VM_EXPLORER_DO_ADD_PRIMITIVE, AddMethod(3,
                                               [](MethodCall& c, ByteString& path) {
                                                 return Engine(c).AddPrimitive(c.Text(0), c.Text(1),
                                                                               c.Text(2), path);
                                               })},
      {VM_EXPLORER_DO_ADD_REFERENCE, AddMethod(3,
                                               [](MethodCall& c, ByteString& path) {
                                                 return Engine(c).AddReference(c.Text(0), c.Text(1),
                                                                               c.Text(2), path);
                                               })},
      {VM_EXPLORER_DO_ADD_STREAM, AddMethod(3,
                                            [](MethodCall& c, ByteString& path) {
                                              // Bytes takes its size from the lengths array, so
                                              // the data may contain zero bytes. A null pointer or
                                              // a length of zero or less gives empty data.
                                              return Engine(c).AddStream(c.Text(0), c.Text(1),
                                                                         c.Bytes(2), path);
                                            })},
      {VM_EXPLORER_DO_CLOSE, {[](MethodCall& c) { return Engine(c).Close(); }}},
      {VM_EXPLORER_DO_CONFIG, ConfigMethod()},
      {VM_EXPLORER_DO_CREATE_NEW, {[](MethodCall& c) { return Engine(c).CreateNew(); }}},
      {VM_EXPLORER_DO_GET_OBJECT_DATA,
       {[](MethodCall& c) {
          // The buffer ends with this lambda, which is why AnswerBytes hands the host a pointer to
          // the component's own copy.
          ByteString data;
          const Status status = Engine(c).GetObjectData(c.Text(0), data);
          if (status.ok()) c.AnswerBytes(data);
          return status;
        },
        1}},
      {VM_EXPLORER_DO_GET_OBJECT_DATA + 1, Nothing()},
      {VM_EXPLORER_DO_OPEN, {[](MethodCall& c) { return Engine(c).Open(); }}},
      {VM_EXPLORER_DO_REMOVE_OBJECT,
       {[](MethodCall& c) { return Engine(c).RemoveObject(c.Text(0)); }, 1}},
      {VM_EXPLORER_DO_RESET, ResetMethod()},
      {VM_EXPLORER_DO_SELECT,
       {[](MethodCall& c) { return Engine(c).Select(c.Text(0), c.Int(1)); }, 2}},
      {VM_EXPLORER_DO_SET_INPUT_STREAM, StreamSetter(&IoSettings::input_stream)},
      {VM_EXPLORER_DO_SET_OBJECT_DATA,
       {[](MethodCall& c) { return Engine(c).SetObjectData(c.Text(0), c.Bytes(1)); }, 2}},
      {VM_EXPLORER_DO_SET_OBJECT_DATA + 1, Nothing()},
      {VM_EXPLORER_DO_SET_OUTPUT_STREAM, StreamSetter(&IoSettings::output_stream)},
  };
  return table;
}

}  // namespace

// The table is built on the first call, and the language guarantees that this happens once even if
// several threads arrive together. Afterwards it is constant and shared by all explorer
// components, so handlers must keep no state of their own.
const MemberTable& PdfExplorerMembers() {
  static const MemberTable table = BuildExplorerTable();
  return table;
}

}  // namespace vellumark
