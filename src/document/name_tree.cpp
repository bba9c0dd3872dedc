/*
 * Edits a name tree in two stages. An insertion walks from the root down to one leaf and adds the
 * pair to its Names, while a removal takes a pair out of an array that the caller holds; neither
 * corrects any Limits. TidyNameTree therefore has to follow them, working from the leaves up,
 * since a node takes its range from the Limits of its kids.
 */
#include "document/name_tree.h"

#include <algorithm>

#include "document/object_graph.h"
#include "pdf/text_string.h"

namespace vellumark {
namespace {

/// The first kid that reaches up to the key, else the last; null for a leaf.
PdfDictionary* ChooseKid(const PdfDictionary& node, std::string_view key) {
  PdfDictionary* chosen = nullptr;
  const auto* kids = node.Find<PdfArray>("Kids");
  for (int i = 0; kids && i < kids->Count(); ++i) {
    auto* kid = kids->Find<PdfDictionary>(i);
    if (!kid) continue;
    // A kid without Limits is only a fallback. With upper limits "f", "m" and "t", the key "h"
    // stops at the second kid, and "z" passes all three and gets the last.
    chosen = kid;
    const auto* limits = kid->Find<PdfArray>("Limits");
    if (limits && GetNameKey(*limits, 1) >= key) break;
  }
  return chosen;
}

/// The lowest and the highest of some keys.
class KeyRange {
 public:
  /// Takes every `step`th item.
  void Include(const PdfArray* keys, int step) {
    for (int i = 0; keys && i < keys->Count(); i += step) {
      auto* string = keys->Find<PdfString>(i);
      if (!string) continue;
      const Key key{string, GetNameKey(*keys, i)};
      if (!low_.string || key.text < low_.text) low_ = key;
      if (!high_.string || key.text > high_.text) high_ = key;
    }
  }

  void WriteTo(PdfArray& limits) const {
    // With no string among the keys the old Limits stay, and a range that already matches does not
    // mark the node as changed.
    if (!low_.string) return;
    if (GetNameKey(limits, 0) == low_.text && GetNameKey(limits, 1) == high_.text) return;
    limits.RemoveAll();
    limits.Append(CopyDirectObject(*low_.string));
    limits.Append(CopyDirectObject(*high_.string));
    limits.MarkEnclosingChanged();
  }

 private:
  struct Key {
    PdfString* string = nullptr;
    ByteString text;
  };

  Key low_;
  Key high_;
};

bool IsEmptyNode(const PdfDictionary& node) {
  const auto* names = node.Find<PdfArray>("Names");
  return names && names->Count() == 0 && !node.HasKey("Kids");
}

/// Its kids are tidy already.
void TidyNode(PdfDictionary& node) {
  KeyRange range;
  range.Include(node.Find<PdfArray>("Names"), 2);
  auto* kids = node.Find<PdfArray>("Kids");
  // Backwards, so that a removal does not shift the kids still to be looked at.
  for (int i = kids ? kids->Count() - 1 : -1; i >= 0; --i) {
    const auto* kid = kids->Find<PdfDictionary>(i);
    if (kid && IsEmptyNode(*kid)) {
      kids->RemoveAt(i);
      kids->MarkEnclosingChanged();
    } else if (kid) {
      range.Include(kid->Find<PdfArray>("Limits"), 1);
    }
  }
  if (kids && kids->Count() == 0) {
    node.RemoveKey("Kids");
    // With an empty Names and no Kids this node now passes IsEmptyNode, so its parent, tidied
    // later, drops it in turn.
    if (!node.HasKey("Names")) node.AddArray("Names");
    node.MarkEnclosingChanged();
  }
  if (auto* limits = node.Find<PdfArray>("Limits")) range.WriteTo(*limits);
}

}  // namespace

ByteString GetNameKey(const PdfArray& names, int index) {
  const auto* key = names.Find<PdfString>(index);
  return key ? PdfHelpers::FromPdfTextString(key->GetValue()) : ByteString();
}

Status InsertNamePair(PdfDictionary& root, std::string_view key, ObjectId value, PdfArray*& names) {
  ByteString bytes;
  VM_TRY(PdfHelpers::Utf8ToUtf16BeString(key, bytes));
  PdfDictionary* leaf = nullptr;
  std::unordered_set<const PdfDictionary*> path;
  // The set ends the descent on a cycle. The root always enters it, so `leaf` is not null
  // afterwards.
  for (PdfDictionary* node = &root; node && path.insert(node).second;
       node = ChooseKid(*node, key)) {
    leaf = node;
  }
  VM_TRY(leaf->GetArray("Names", names));
  if (!names) names = &leaf->AddArray("Names");

  // Searches for the first pair with a greater key. For keys a, c, c, e and a new c, the range 0
  // to 4 narrows to 3 to 4 and then to 3, so the pair becomes items 6 and 7.
  int pair = 0;
  for (int end = names->Count() / 2; pair < end;) {
    const int middle = pair + (end - pair) / 2;
    if (GetNameKey(*names, 2 * middle) > key) {
      end = middle;
    } else {
      pair = middle + 1;
    }
  }
  names->Insert(PdfString::Create(root.file(), bytes), 2 * pair);
  names->Insert(PdfReference::Create(root.file(), value), 2 * pair + 1);
  names->MarkEnclosingChanged();
  return Status::Ok();
}

void RemoveNamePair(PdfArray& names, const PdfObject* value) {
  for (int i = 0; i + 1 < names.Count(); i += 2) {
    if (names.Find(i + 1) != value) continue;
    // The value goes first, as removing the key would move the value down to `i`.
    names.RemoveAt(i + 1);
    names.RemoveAt(i);
    names.MarkEnclosingChanged();
    return;
  }
}

Status TidyNameTree(PdfDictionary& root) {
  PointerList<PdfDictionary> nodes;
  VM_TRY(FlattenKids({&root}, nodes));
  std::for_each(nodes.rbegin(), nodes.rend(), [](PdfDictionary* node) { TidyNode(*node); });
  return Status::Ok();
}

}  // namespace vellumark
