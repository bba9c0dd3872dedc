#pragma once

#include <cstddef>
#include <string_view>

#include "tls/ssl_client.h"

namespace vellumark {

/// The line- and message-oriented client over SslClient: connect and wait, send everything while
/// waiting for the socket, and collect what arrives. The HTTP client is built on it.
class LineClient : public SslClient {
 public:
  /// ALPNExtension, MaskSensitiveData, CloseStreamAfterTransfer, SingleLineMode and UseNTLMV2 (the
  /// NTLM response version of the socket's token generator, 1 by default); the rest goes down the
  /// chain.
  Status Config(const ConfigRequest& request) override;
  bool Reset() override;

  /// Name resolution, TCP, tunnel and TLS, waiting until the connection is up, the deadline passes
  /// or it fails.
  Status Connect();
  /// Sends all bytes, waiting while the socket would block (kTimedOut when that wait fails).
  Status SendData(std::string_view data, bool report_progress = false, bool framed = false);
  /// Pieces of at most `piece_size` bytes, with the running total reported after each.
  Status SendChunked(std::string_view data, size_t piece_size, bool framed = false);

  /// What DataIn has collected.
  const ByteString& received() const { return received_; }
  void ClearReceived() { received_.Clear(); }
  bool partial_line() const { return partial_line_; }
  bool single_line_mode() const { return single_line_mode_; }
  void set_single_line_mode(bool on) { single_line_mode_ = on; }
  virtual bool GetMaskSensitiveData() const { return mask_sensitive_data_; }
  bool close_stream_after_transfer() const { return close_stream_after_transfer_; }

 protected:
  /// The handling of received data: collected, and after a whole line in single-line mode no more
  /// is accepted.
  virtual Status DataIn(std::string_view data, bool end_of_line);
  virtual void ReportProgress(size_t /*bytes*/) {}
  /// Around framed data.
  virtual Status BeginFrame() { return Status::Ok(); }
  virtual Status EndFrame() { return Status::Ok(); }

  Status FireDataIn(std::string_view data, bool line_end) override {
    return DataIn(data, line_end);
  }
  void FireConnected(Status code, std::string_view text) override;

 private:
  ByteString received_;
  bool partial_line_ = false;
  bool single_line_mode_ = false;
  bool mask_sensitive_data_ = true;
  bool close_stream_after_transfer_ = true;
  bool connect_done_ = false;
  Status connect_result_;
};

}  // namespace vellumark
