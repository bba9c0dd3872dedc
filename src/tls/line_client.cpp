/*
 * Turns the event-driven SslClient into blocking calls. Connect starts a connection and runs Wait
 * until FireConnected records a result, and SendData repeats Send until the data is used up,
 * waiting whenever the socket blocks. SendChunked cuts data into pieces for SendData. Incoming
 * data goes the other way, from the FireDataIn override into DataIn, which collects it in
 * received_.
 */
#include "tls/line_client.h"

#include <new>

#include "net/errors.h"

namespace vellumark {

Status LineClient::Config(const ConfigRequest& request) {
  if (request.NameIs("ALPNExtension")) {
    if (request.query) return ReturnConfigText(alpn_protocols());
    SetAlpnProtocols(request.value);
    return Status::Ok();
  }
  if (request.NameIs("UseNTLMV2")) {
    if (request.query) return ReturnConfigInt(use_ntlmv2());
    set_use_ntlmv2(request.GetIntValue());
    return Status::Ok();
  }
  if (ApplySetting(request, {{"MaskSensitiveData", &mask_sensitive_data_},
                             {"CloseStreamAfterTransfer", &close_stream_after_transfer_},
                             {"SingleLineMode", &single_line_mode_}})) {
    return Status::Ok();
  }
  return SslClient::Config(request);
}

bool LineClient::Reset() {
  received_.Clear();
  partial_line_ = false;
  single_line_mode_ = false;
  return SslClient::Reset();
}

void LineClient::FireConnected(Status code, std::string_view text) {
  SslClient::FireConnected(code, text);
  connect_done_ = true;
  connect_result_ = code;
}

// The result fields are cleared before SetConnected, because FireConnected may already run inside
// that call; clearing them afterwards would lose the result and leave the loop waiting.
Status LineClient::Connect() {
  connect_done_ = false;
  connect_result_ = Status::Ok();
  ClearInterrupted();
  VM_TRY(SetConnected(true));
  while (!connect_done_) {
    if (socket_handle() < 0) {
      // The connection ended before it was up; the text says why.
      if (last_error_text().empty()) SetErrorText("Connection closed before it was established.");
      return use_ssl() ? error::kTlsProtocol : error::kNotConnected;
    }
    if (const Status waited = Wait(select_wait_millis()); !waited.ok()) {
      SetConnected(false).Ignore();
      return waited;
    }
  }
  if (!connect_result_.ok()) SetConnected(false).Ignore();
  return connect_result_;
}

Status LineClient::SendData(std::string_view data, bool report_progress, bool framed) {
  ClearInterrupted();
  if (framed) VM_TRY(BeginFrame());
  while (!data.empty()) {
    size_t sent = 0;
    const Status status = Send(data, sent);
    // A would-block can come with some bytes already sent, so these are dropped before the status
    // is looked at. The min keeps remove_prefix within the view.
    data.remove_prefix(std::min(sent, data.size()));
    if (report_progress && sent > 0) ReportProgress(sent);
    if (status.ok()) continue;
    if (status != error::kWouldBlock) return status;
    // Wait until the socket, and with TLS the bytes it kept, can take more.
    while (!ready_to_send()) {
      if (socket_handle() < 0) return SetError(error::kNotConnected, "Not connected.");
      if (!Wait(select_wait_millis()).ok()) return error::kTimedOut;
    }
  }
  if (framed) VM_TRY(EndFrame());
  return Status::Ok();
}

// A piece size of 0 means one piece with everything. Ten bytes in pieces of 4 go out as 4, 4 and
// 2, with totals 4, 8 and 10 reported; empty data sends nothing, not even a frame.
Status LineClient::SendChunked(std::string_view data, size_t piece_size, bool framed) {
  if (piece_size == 0) piece_size = data.size();
  size_t total = 0;
  while (!data.empty()) {
    const std::string_view piece = data.substr(0, piece_size);
    VM_TRY(SendData(piece, false, framed));
    total += piece.size();
    ReportProgress(total);
    data.remove_prefix(piece.size());
  }
  return Status::Ok();
}

Status LineClient::DataIn(std::string_view data, bool end_of_line) {
  try {
    received_.Append(data);
  } catch (const std::bad_alloc&) {
    FireError(error::kOutOfMemory, "Out of memory in DataIn [QuonMsg].");
    return error::kOutOfMemory;
  }
  partial_line_ = !end_of_line;
  if (end_of_line && single_line_mode_) return SetAcceptData(false);
  return Status::Ok();
}

}  // namespace vellumark
