#pragma once

#include <string>
#include <vector>

/// Compression bombs of each kind that a document's readers meet, and plain files beside them.
namespace vellumark::test {

/// One stream of a document that inflates far beyond its size.
struct BombKind {
  enum Slot { kContent, kToUnicode, kXmp, kAppearance };
  const char* name;
  Slot slot;
  /// What the stream repeats, after `start`.
  std::string pattern, start;
};
std::vector<BombKind> BombKinds();

/// A page with a font that has a ToUnicode CMap, a text field "name" with an appearance, and XMP
/// (object 8); the packed streams given replace the plain ones, and a photograph of `image_size`
/// bytes that no operation decodes makes up the size. The page shows "Hello".
std::string Document(std::string content, std::string cmap, std::string xmp, std::string appearance,
                     size_t image_size = 0);
/// That document, with the stream of `kind` made of `megabytes` of its pattern.
std::string MakeBomb(const BombKind& kind, size_t megabytes);
/// That document with its plain streams, of about `size` bytes.
std::string MakePlain(size_t size);

}  // namespace vellumark::test
