#pragma once

#include "components/pdf_engine/engine_base.h"

/// The engines of the components. They differ in their settings and in little else.
namespace vellumark {

/// The settings that signing and verifying have in common.
class PdfSignatureEngine : public PdfEngineBase {
 public:
  Status Config(const ConfigRequest& request) override;

 protected:
  /// Null, with an error text, for an index past the records.
  const SignatureRecord* FindSignatureRecord(int index);
  /// Signing and verifying read the pages that a widget names, and no others.
  bool ReadsPagesOnDemand() const override { return true; }

 private:
  Status ConfigSignatureText(const ConfigRequest& request, ByteString& setting,
                             ByteString SignatureRecord::*field);
  Status ConfigTrustedListCache(const ConfigRequest& request);
  Status ConfigTrustedListSigners(const ConfigRequest& request);
  Status AnswerRevisionOffsets();
};

class PdfSignEngine final : public PdfSignatureEngine {
 public:
  PdfSignEngine() { Reset(); }
  void Reset() override;
  Status Config(const ConfigRequest& request) override;
};

class PdfVerifyEngine final : public PdfSignatureEngine {
 public:
  Status Config(const ConfigRequest& request) override;
};

class PdfEncryptEngine final : public PdfEngineBase {
 public:
  Status Config(const ConfigRequest& request) override;
};

class PdfDecryptEngine final : public PdfEngineBase {
 public:
  PdfDecryptEngine() { Reset(); }
  void Reset() override;
  Status Config(const ConfigRequest& request) override;
};

}  // namespace vellumark
