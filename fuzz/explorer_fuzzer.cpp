/*
 * Walks the input's objects breadth first through the PDFExplorer C functions. The list of paths
 * is the work queue: each container found is appended and selected from later. Call runs a method
 * and returns its answer, while SelectedText reads one property of an object in the current
 * selection. Some values are overwritten during the walk, and objects at fixed paths are added and
 * removed after it.
 */
#include <string>
#include <vector>

#include "component.h"
#include "fuzzer.h"

namespace vellumark {
namespace {

using Explorer = VM_COMPONENT(PDFExplorer);

/// Calls a method whose arguments are texts, and answers its text.
std::string Call(Explorer& explorer, int method, std::vector<std::string> arguments) {
  // The pointers lead into the strings of the by-value vector, which must outlive the call. One
  // null slot follows them for the answer: with two arguments, it is read from argv[2].
  std::vector<void*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<int> lengths(argv.size());
  if (Vellumark_PDFExplorer_Do(explorer.handle(), method, static_cast<int>(arguments.size()),
                               argv.data(), lengths.data(), nullptr) != 0 ||
      !argv.back()) {
    return "";
  }
  return static_cast<const char*>(argv.back());
}

std::string SelectedText(Explorer& explorer, int field, int index) {
  const void* text = Vellumark_PDFExplorer_Get(
      explorer.handle(), VM_EXPLORER_SELECTED_OBJECT + field, index, nullptr, nullptr);
  return text ? static_cast<const char*>(text) : "";
}

}  // namespace

// Walks a few levels of the document through paths, reads every node and its data, changes some,
// and saves.
void Fuzz(std::string_view input) {
  Explorer explorer;
  explorer.Set(VM_EXPLORER_INPUT_DATA, input);
  if (explorer.Do(VM_EXPLORER_DO_OPEN) != 0) return;

  std::vector<std::string> paths = {"/", "*"};
  constexpr size_t kMostPaths = 400;
  // Repeated paths are not filtered out, so the limit bounds the walk when containers keep turning
  // up.
  for (size_t next = 0; next < paths.size() && paths.size() < kMostPaths; ++next) {
    Call(explorer, VM_EXPLORER_DO_SELECT, {paths[next] + "/*", std::string(1, '\1')});
    const int count = VELLUMARK_AS_INT(Vellumark_PDFExplorer_Get(
        explorer.handle(), VM_EXPLORER_SELECTED_OBJECT_COUNT, 0, nullptr, nullptr));
    for (int i = 0; i < count && paths.size() < kMostPaths; ++i) {
      int64_t wide = 0;
      for (int field = VM_OBJECT_CONTAINER; field <= VM_OBJECT_VALUE; ++field) {
        Vellumark_PDFExplorer_Get(explorer.handle(), VM_EXPLORER_SELECTED_OBJECT + field, i,
                                  nullptr, &wide);
      }
      SelectedText(explorer, VM_OBJECT_KEYS, i);
      SelectedText(explorer, VM_OBJECT_VALUE, i);
      const std::string path = SelectedText(explorer, VM_OBJECT_PATH, i);
      Call(explorer, VM_EXPLORER_DO_GET_OBJECT_DATA, {path});
      const bool container = VELLUMARK_AS_INT(Vellumark_PDFExplorer_Get(
          explorer.handle(), VM_EXPLORER_SELECTED_OBJECT + VM_OBJECT_CONTAINER, i, nullptr,
          nullptr));
      if (container) paths.push_back(path);
      // Objects 3, 10, 17 and so on are changed after their own reads, but before the later
      // objects of the selection are read.
      if (i % 7 == 3) {
        Vellumark_PDFExplorer_Set(explorer.handle(), VM_EXPLORER_SELECTED_OBJECT + VM_OBJECT_VALUE,
                                  i, "hex:41", 6);
      }
    }
  }
  Call(explorer, VM_EXPLORER_DO_ADD_PRIMITIVE, {"/Root", "Fuzz", "1"});
  Call(explorer, VM_EXPLORER_DO_REMOVE_OBJECT, {"/Root/Pages/Kids[0]"});
  explorer.Do(VM_EXPLORER_DO_CLOSE);
}

}  // namespace vellumark
