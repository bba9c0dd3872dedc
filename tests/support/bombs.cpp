/*
 * Builds one-page PDF files in memory whose content, CMap, XMP and appearance streams can each be
 * replaced by one that inflates to many megabytes. MakeBomb looks up the slot of a kind, has Bomb
 * make the packed stream and passes it to Document; MakePlain passes ordinary content and pads the
 * file with an image. Document numbers the objects by their position and writes a cross-reference
 * table from the offsets it records on the way.
 */
#include "support/bombs.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "core/zlib_codec.h"

namespace vellumark::test {
namespace {

/// `megabytes` of `pattern` repeated, deflated cheaply: after a full flush, each megabyte
/// compresses to the same bytes. The stream is left unfinished, which a reader takes as data cut
/// short.
std::string Bomb(const std::string& start, const std::string& pattern, size_t megabytes) {
  // Holds whole patterns, so that none is cut where blocks meet: a pattern of 31 bytes fits 33,825
  // times and gives a block of 1,048,575 bytes.
  std::string block;
  while (block.size() + pattern.size() <= (size_t{1} << 20)) block += pattern;
  ZlibCodec codec({.level = 9});
  ByteString first, again;
  // The order matters: the first run carries the stream's header and `start`, and the second is
  // the piece that can be repeated after it.
  if (!codec.Deflate(start + block, first).ok() || !codec.Deflate(block, again).ok()) return {};
  std::string bomb(first.view());
  const std::string repeated(again.view());
  const size_t blocks = megabytes * (size_t{1} << 20) / block.size();
  bomb.reserve(bomb.size() + blocks * repeated.size());
  // Counts from 1 because `bomb` already holds the first block; even with 0 megabytes that block
  // is there.
  for (size_t i = 1; i < blocks; ++i) bomb += repeated;
  return bomb;
}

std::string Deflate(const std::string& data) {
  ByteString packed;
  if (!ZlibCodec({.level = 6, .finish = true}).Deflate(data, packed).ok()) return {};
  return std::string(packed.view());
}

/// Ordinary page content: `lines` of text at varying places.
std::string PlainContent(size_t lines) {
  std::string text;
  unsigned seed = 1;
  for (size_t i = 0; i < lines; ++i) {
    seed = seed * 1103515245 + 12345;
    text += "BT /F1 10 Tf " + std::to_string(seed % 500) + " " + std::to_string(seed / 7 % 700) +
            " Td (line " + std::to_string(seed % 100000) + " of a plain page) Tj ET\n";
  }
  return text;
}

// Length counts the packed bytes alone, without the line break before endstream.
std::string StreamObject(const std::string& dictionary, const std::string& packed) {
  return "<<" + dictionary + "/Filter/FlateDecode/Length " + std::to_string(packed.size()) +
         ">>stream\n" + packed + "\nendstream";
}

// Stops after the code space range, so that the repeated bfchar sections of a bomb can follow
// directly; the plain CMap adds its own section and the closing operators.
constexpr char kCMapStart[] =
    "/CIDInit/ProcSet findresource begin 12 dict begin begincmap /CMapName/Bomb def "
    "1 begincodespacerange <00> <FF> endcodespacerange\n";
constexpr char kXmpStart[] =
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
    "rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:format>application/pdf"
    "</dc:format></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";

/// A photograph stands for what makes up the size of a plain file: data that compresses no further,
/// here bytes of a generator, stored as they are: no operation decodes them.
std::string Image(size_t size) {
  std::string data(size, '\0');
  // The state must not be zero, since shifts and exclusive ors would keep it zero and the data
  // would compress well.
  uint64_t state = 88172645463325252ull;
  for (char& byte : data) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    byte = static_cast<char>(state);
  }
  // One byte a pixel and 100 rows: 1,000,000 bytes make an image 10,000 pixels wide. The width
  // stays at least 1 when there is no data.
  const std::string side = std::to_string(std::max<size_t>(1, size / 100));
  return "<</Type/XObject/Subtype/Image/Width " + side +
         "/Height 100/ColorSpace/DeviceGray"
         "/BitsPerComponent 8/Length " +
         std::to_string(size) + ">>stream\n" + data + "\nendstream";
}

/// A page with a font that has a ToUnicode CMap, a text field with an appearance, XMP, and a
/// photograph of `image_size` bytes; the packed streams given replace the plain ones.
}  // namespace

std::string Document(std::string content, std::string cmap, std::string xmp, std::string appearance,
                     size_t image_size) {
  // An empty argument asks for the plain stream, which is how callers leave a slot alone.
  if (content.empty()) content = Deflate("BT /F1 12 Tf 72 700 Td (Hello) Tj ET\n");
  if (cmap.empty()) {
    cmap = Deflate(std::string(kCMapStart) +
                   "1 beginbfchar <48> <0048> endbfchar endcmap CMapName currentdict "
                   "/CMap defineresource pop end end\n");
  }
  if (xmp.empty()) xmp = Deflate(kXmpStart);
  if (appearance.empty()) appearance = Deflate("/Tx BMC BT /Helv 12 Tf 2 8 Td (old) Tj ET EMC\n");
  // The object at index i becomes number i + 1, and the references in these strings are written
  // out by hand, so inserting or moving an entry means renumbering them.
  const std::vector<std::string> objects = {
      "<</Type/Catalog/Pages 2 0 R/Metadata 8 0 R/AcroForm<</Fields[5 0 R]/DA(/Helv 0 Tf 0 g)"
      "/DR<</Font<</Helv 4 0 R>>>>>>>>",
      "<</Type/Pages/Kids[3 0 R]/Count 1>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<</Font<</F1 4 0 R>>"
      "/XObject<</Im1 10 0 R>>>>/Contents 6 0 R/Annots[5 0 R]>>",
      "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding/ToUnicode 7 0 R>>",
      "<</Type/Annot/Subtype/Widget/FT/Tx/T(name)/V(old)/F 4/Rect[100 600 300 630]/P 3 0 R"
      "/DA(/Helv 12 Tf 0 g)/AP<</N 9 0 R>>>>",
      StreamObject("", content),
      StreamObject("", cmap),
      StreamObject("/Type/Metadata/Subtype/XML", xmp),
      StreamObject("/Type/XObject/Subtype/Form/BBox[0 0 200 30]/Resources<</Font<</Helv 4 0 R>>>>",
                   appearance),
      Image(image_size),
  };
  std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t table = pdf.size();
  // The count includes entry 0, the head of the free list, so 10 objects give "0 11".
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f\r\n";
  for (const size_t offset : offsets) {
    char line[24];
    // An entry of a cross-reference table must be exactly 20 bytes: ten digits, a space, five
    // digits, a space, the letter and a two-byte line end.
    std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", offset);
    pdf += line;
  }
  pdf += "trailer\n<</Size " + std::to_string(objects.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
         std::to_string(table) + "\n%%EOF\n";
  return pdf;
}

std::vector<BombKind> BombKinds() {
  const std::string ops = "1 0 0 1 0 0 cm 0 0 m 10 10 l S\n";
  return {
      {"zeros", BombKind::kContent, std::string(1, '\0'), ""},
      {"operators", BombKind::kContent, ops, ""},
      {"appearance", BombKind::kAppearance, ops, ""},
      {"tounicode", BombKind::kToUnicode, "1 beginbfchar <48> <0048> endbfchar\n", kCMapStart},
      {"xmp", BombKind::kXmp, std::string(64, ' '), kXmpStart},
  };
}

std::string MakeBomb(const BombKind& kind, size_t megabytes) {
  // Indexed by BombKind::Slot, whose order must stay that of Document's parameters: content, CMap,
  // XMP, appearance.
  std::string streams[4];
  streams[kind.slot] = Bomb(kind.start, kind.pattern, megabytes);
  return Document(streams[0], streams[1], streams[2], streams[3], 0);
}

std::string MakePlain(size_t size) {
  const std::string content = Deflate(PlainContent(200));
  // Built once without image data to learn what the rest weighs; the image then fills the
  // difference. A size of 50,000 over a plain 20,000 gives 30,000 image bytes, and the result is a
  // few bytes longer because the lengths have more digits.
  const std::string plain = Document(content, "", "", "", 0);
  return Document(content, "", "", "", size > plain.size() ? size - plain.size() : 0);
}

}  // namespace vellumark::test
