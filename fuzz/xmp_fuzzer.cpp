#include "content/xmp/xmp_packet.h"
#include "fuzzer.h"

namespace vellumark {

// Reads a packet, writes it, and reads what was written.
void Fuzz(std::string_view input) {
  XmpPacket packet;
  packet.InitStandardNamespaces();
  if (!packet.Parse(input).ok()) return;
  for (int i = 0; i < packet.SchemaCount(); ++i) {
    XmpSchema& schema = *packet.GetSchema(i);
    if (XmpNode* property = schema.GetProperty(0)) property->SetValue("<&\"'>");
  }
  ByteString written;
  if (!packet.Write(written).ok()) return;
  XmpPacket again;
  again.InitStandardNamespaces();
  Require(again.Parse(written).ok(), "a written packet can be read");
}

}  // namespace vellumark
