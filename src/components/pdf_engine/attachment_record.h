#pragma once

#include "document/embedded_file.h"

namespace vellumark {

/// An attachment as a host sees it. While the record is linked to an embedded file, its setters
/// change that file too; an unlinked one is added to the document when that is closed.
struct AttachmentRecord {
  void LoadFromEntry(EmbeddedFile& file);
  /// Fills a new embedded file.
  Status StoreToEntry(EmbeddedFile& file) const;

  void SetData(std::string_view bytes);
  void SetInputStream(DataStream* stream);
  void SetName(std::string_view text);
  void SetDescription(std::string_view text) {
    SetText(description, &EmbeddedFile::description, text);
  }
  void SetContentType(std::string_view text) {
    SetText(content_type, &EmbeddedFile::subtype, text);
  }
  void SetRelationship(std::string_view text) {
    SetText(relationship, &EmbeddedFile::af_relationship, text);
  }
  Status SetCreationDate(std::string_view text) {
    return SetDate(creation_date, &EmbeddedFile::creation_date, text);
  }
  Status SetModificationDate(std::string_view text) {
    return SetDate(modification_date, &EmbeddedFile::mod_date, text);
  }

  ByteString name;
  ByteString description;
  ByteString content_type;
  ByteString relationship;
  ByteString creation_date;
  ByteString modification_date;
  int64_t size = 0;

  /// The source of a new attachment is the first of these that is set.
  DataStream* input_stream = nullptr;
  ByteString file_name;
  ByteString data;
  DataStream* output_stream = nullptr;

  EmbeddedFile* entry = nullptr;

 private:
  void SetText(ByteString& own, ByteString EmbeddedFile::*linked, std::string_view text);
  Status SetDate(ByteString& own, DateTime EmbeddedFile::*linked, std::string_view text);
};

}  // namespace vellumark
