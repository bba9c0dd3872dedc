/*
 * Copies the data of a PDF object out to a stream and back in through the explorer engine, which
 * finds objects by path. The reads come first and cover a full copy, a null target, a target that
 * fills up and an object that is no stream. The write comes last, and after Close other PDF tools
 * read the saved file to confirm the new bytes.
 */
#include <gtest/gtest.h>

#include "components/explorer/explorer_engine.h"
#include "support/expect.h"

namespace vellumark::test {
namespace {

/// A catalog with a Flate-compressed stream of its own.
constexpr std::string_view kDocument = R"(
import pikepdf, sys, zlib
pdf = pikepdf.new()
pdf.add_blank_page()
data = pikepdf.Stream(pdf, zlib.compress(b'stored bytes ' * 40))
data.Filter = pikepdf.Name.FlateDecode
pdf.Root.Data = pdf.make_indirect(data)
pdf.save(sys.stdout.buffer)
)";

/// Takes that many bytes, then none.
class ShortStream : public MemoryStream {
 public:
  explicit ShortStream(size_t room) : room_(room) {}
  int64_t Write(std::string_view data) override {
    // Once the room is used up, count is 0 and the base class is not called.
    const size_t count = std::min(data.size(), room_);
    room_ -= count;
    return count ? MemoryStream::Write(data.substr(0, count)) : 0;
  }

 private:
  size_t room_;
};

TEST(PdfExplorerEngine, MovesObjectDataThroughStreams) {
  TempDir dir;
  PdfExplorerEngine engine;
  engine.settings().document.input_data = std::make_shared<ByteString>(dir.Python(kDocument));
  ASSERT_OK(engine.Open());

  MemoryStream out;
  ASSERT_OK(engine.GetObjectDataToStream("/Root/Data", &out));
  std::string expected;
  for (int i = 0; i < 40; ++i) expected += "stored bytes ";
  EXPECT_EQ(out.data().view(), expected);
  EXPECT_OK(engine.GetObjectDataToStream("/Root/Data", nullptr));
  // The decoded data is 40 * 13 = 520 bytes, so room for 100 must end in an error and not in a
  // silent cut.
  ShortStream short_stream(100);
  EXPECT_EQ(engine.GetObjectDataToStream("/Root/Data", &short_stream), error::kStreamTookLess);
  EXPECT_EQ(engine.GetObjectDataToStream("/Root/Type", &out), error::kUnsupportedObjectType);

  // The length is passed because a view of the bare literal would end at the NUL, after 3 bytes.
  MemoryStream in(ByteString(std::string_view("new\0bytes", 9)));
  ASSERT_OK(engine.SetObjectDataFromStream("/Root/Data", in));
  ASSERT_OK(engine.Close());
  dir.Write("out.pdf", engine.settings().document.output_data);
  EXPECT_EQ(dir.Try("qpdf --check out.pdf").exit_code, 0);
  EXPECT_EQ(dir.Python("import pikepdf\n"
                       "pdf = pikepdf.open('out.pdf')\n"
                       "data = pdf.Root.Data\n"
                       "print(repr(data.read_bytes()), data.Filter)\n"),
            "b'new\\x00bytes' /FlateDecode\n");
}

}  // namespace
}  // namespace vellumark::test
