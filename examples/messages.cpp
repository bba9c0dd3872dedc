// Encodes a file in base64 and back, gzips it and extracts it again, and mails it as the
// attachment of a MIME message that it then reads back, checking each round trip. The files go to
// the folder given: file.b64, file.gz, message.eml and the extracted out/file.
// Usage: messages file folder

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <vellumark/family/encoder.h>
#include <vellumark/family/gzip_archive.h>
#include <vellumark/family/mime.h>

namespace family = vellumark::family;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Says what failed, with the component's text, when `code` is not 0.
bool Failed(int code, const char* what, std::string_view error) {
  if (code != 0) {
    std::fprintf(stderr, "%s failed (%d): %.*s\n", what, code, static_cast<int>(error.size()),
                 error.data());
  }
  return code != 0;
}

bool Differs(const std::string& got, const std::string& expected, const char* what) {
  if (got != expected) std::fprintf(stderr, "%s gave other bytes than the file holds\n", what);
  return got != expected;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s file folder\n", argv[0]);
    return EXIT_FAILURE;
  }
  const std::string file = argv[1], folder = argv[2];
  const std::string content = ReadFile(file);

  // Base64 from the file into file.b64, then from there back into memory.
  family::EncoderComponent encoder;
  encoder.set_format(family::EncoderComponent::Format::kBase64);
  encoder.set_overwrite(true);
  encoder.SetDecodedFile(file);
  encoder.SetEncodedFile(folder + "/file.b64");
  if (Failed(encoder.Encode(), "Encoding", encoder.last_error())) return EXIT_FAILURE;
  encoder.SetDecodedFile("");
  if (Failed(encoder.Decode(), "Decoding", encoder.last_error()) ||
      Differs(std::string(encoder.decoded_data()), content, "Base64")) {
    return EXIT_FAILURE;
  }
  std::printf("base64: %zu bytes in %zu characters, and back\n", content.size(),
              ReadFile(folder + "/file.b64").size());

  // The file into file.gz, then out of it into the folder out.
  family::GzipArchive gzip;
  if (Failed(gzip.SetFileName(file), "Naming the file", gzip.last_error()) ||
      Failed(gzip.SetArchiveFile(folder + "/file.gz"), "Naming the archive", gzip.last_error()) ||
      Failed(gzip.SetHeaderFileName("file"), "Naming the member", gzip.last_error()) ||
      Failed(gzip.Compress(), "Compressing", gzip.last_error())) {
    return EXIT_FAILURE;
  }
  gzip.SetExtractToPath(folder + "/out");
  if (Failed(gzip.Extract(), "Extracting", gzip.last_error()) ||
      Differs(ReadFile(folder + "/out/file"), content, "Gzip")) {
    return EXIT_FAILURE;
  }
  std::printf("gzip: %zu bytes in %zu, and back\n", content.size(),
              ReadFile(folder + "/file.gz").size());

  // A message of a note and the file, written to message.eml and read back.
  family::MimeComponent writer;
  writer.SetPartCount(2);
  writer.SetMessage(folder + "/message.eml");
  if (Failed(writer.SetPartData(0, "The file is attached.\r\n"), "Adding the note",
             writer.last_error()) ||
      Failed(writer.SetPartFile(1, file), "Attaching the file", writer.last_error()) ||
      Failed(writer.Config("IncludeHeaders=true"), "Config", writer.last_error()) ||
      Failed(writer.Process(family::MimeComponent::Operation::kEncodeFile), "Writing the message",
             writer.last_error())) {
    return EXIT_FAILURE;
  }
  family::MimeComponent reader;
  reader.SetMessage(folder + "/message.eml");
  std::string attachment;
  if (Failed(reader.Process(family::MimeComponent::Operation::kDecodeFile), "Reading the message",
             reader.last_error()) ||
      Failed(reader.GetPartData(1, attachment), "Decoding the attachment", reader.last_error()) ||
      Differs(attachment, content, "The attachment")) {
    return EXIT_FAILURE;
  }
  std::printf("message: %.*s with %d parts\n", static_cast<int>(reader.content_type().size()),
              reader.content_type().data(), reader.part_count());
  for (int i = 0; i < reader.part_count(); ++i) {
    const family::MimeComponent::Part part = reader.part(i);
    std::printf("  part %d: %s, %s\n", i + 1, part.content_type.c_str(),
                part.filename.empty() ? "inline" : part.filename.c_str());
  }
  return EXIT_SUCCESS;
}
