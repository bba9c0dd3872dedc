#pragma once

#include <cstdint>
#include <string_view>

#include "core/data_stream.h"
#include "core/file_handle.h"
#include "core/replacement_file.h"
#include "http/header_list.h"
#include "http/http2/hpack.h"
#include "http/inflater.h"

namespace vellumark {

/// What the reader reports while a response arrives. The defaults do nothing.
class HttpResponseListener {
 public:
  virtual Status OnStatus(std::string_view /*version*/, int /*code*/,
                          std::string_view /*description*/) {
    return Status::Ok();
  }
  virtual Status OnHeader(std::string_view /*name*/, std::string_view /*value*/) {
    return Status::Ok();
  }
  /// A header as a log shows it: the line as it arrived, or an HTTP/2 field as name:value.
  virtual void OnHeaderText(std::string_view /*text*/) {}
  /// A decoded piece of the body as a log shows it, whatever the status.
  virtual void OnBodyText(std::string_view /*data*/) {}
  virtual Status OnStartTransfer() { return Status::Ok(); }
  /// A decoded piece of the body; `percent` is -1 without a Content-Length.
  virtual Status OnTransfer(int64_t /*bytes*/, int /*percent*/, std::string_view /*data*/) {
    return Status::Ok();
  }
  virtual Status OnEndTransfer() { return Status::Ok(); }
  /// A malformed chunked body, reported as it is found.
  virtual Status OnError(Status /*code*/, std::string_view /*text*/) { return Status::Ok(); }

 protected:
  ~HttpResponseListener() = default;
};

/// The options of one response that the request decides.
struct HttpResponseOptions {
  /// A response to HEAD has no body, whatever its length says.
  bool head = false;
  /// Capture Location, so that a 3xx body is dropped.
  bool follow_redirects = false;
  /// Decode gzip and deflate content codings.
  bool decompress = true;
  /// The most bytes of body kept in memory; 0 for no limit.
  int64_t max_data = 0;
  /// Where a 2xx body goes in place of memory; borrowed.
  DataStream* output = nullptr;
  /// A file that a 2xx body goes to in place of memory and of `output`, opened when the first
  /// bytes arrive; borrowed.
  std::string_view local_file;
  /// Adds to the file in place of emptying it.
  bool append = false;
  /// `output` is closed once a body has been written to it.
  bool close_output = false;
  /// The body of an answer outside 2xx is read past as a followed redirect's is, up to the same
  /// bound: its caller never looks at it.
  bool drop_error_bodies = false;
};

/// Reads an HTTP/1.0 or HTTP/1.1 response (RFC 9112) from the bytes of a connection: the status
/// line, the header fields, and a body delimited by its length, by chunked coding or by the close,
/// decoded from gzip or deflate. A reply without a status line is all body.
class HttpResponseReader {
 public:
  /// Forgets the last response. The listener is borrowed and may be null.
  void Start(const HttpResponseOptions& options, HttpResponseListener* listener);

  /// Takes the next bytes of the connection. The text of a failure is in error_text().
  Status Feed(std::string_view data);
  /// The connection has closed: completes a response read to the close, or finds it incomplete.
  /// A `truncated` close (TLS without close_notify) cannot end a body that only the close
  /// delimits (RFC 9112 section 9.8).
  Status Finish(bool truncated = false);

  // An HTTP/2 response (RFC 9113 8.1): its header blocks, its DATA, and the end of its stream.
  Status FieldsReceived(const std::vector<HeaderField>& fields);
  Status DataReceived(std::string_view data);
  Status StreamEnded();

  bool complete() const { return complete_; }
  /// Whether the head of the final response has been read whole.
  bool head_done() const { return state_ >= State::kBody; }
  /// Whether the response ended by its own framing, so that the connection may serve another.
  bool ended() const { return state_ == State::kDone; }
  /// Whether the reader stopped before the body's end, as a body nobody wants was too long: the
  /// connection cannot serve another response.
  bool left_unread() const { return left_unread_; }
  /// Whether an HTTP/2 stream's DATA ran past its content-length, or came before the head or
  /// after one that says there is no body: the response is malformed, an error of its stream of
  /// type PROTOCOL_ERROR (RFC 9113 section 8.1.1).
  bool malformed() const { return malformed_; }
  /// Whether bytes came after the end of an HTTP/1.x response, in what was fed.
  bool bytes_past_end() const { return bytes_past_end_; }
  const ByteString& error_text() const { return error_text_; }

  const ByteString& status_line() const { return status_line_; }
  const ByteString& version() const { return version_; }
  int status_code() const { return status_code_; }
  const ByteString& description() const { return description_; }
  const HeaderList& headers() const { return headers_; }
  const ByteString& raw_headers() const { return raw_headers_; }
  int64_t content_length() const { return content_length_; }
  /// Body bytes as received, before content decoding.
  int64_t bytes_transferred() const { return bytes_transferred_; }
  /// The body when it went to memory.
  ByteString& data() { return data_; }
  const ByteString& redirect_location() const { return redirect_location_; }

 private:
  enum class State {
    kStatusLine,
    kInterim,
    kHeaders,
    kBody,
    kChunkSize,
    kChunkData,
    kChunkEnd,
    kTrailer,
    kDone
  };

  /// A line without its LF; the CR, if any, is still there.
  Status FeedLine(std::string_view raw);
  Status StatusLine(std::string_view raw);
  Status Header(std::string_view line);
  Status Field(std::string_view name, std::string_view value);
  Status HeadersEnd();
  Status ChunkSize(std::string_view line);
  Status TransferCodings(std::string_view value);
  /// Counts bytes read and dropped; past the bound a followed redirect ends, another body fails.
  Status Discard(int64_t size);
  Status DeliverBody(std::string_view data);
  /// Whether the body goes to the caller's stream or file rather than to memory.
  bool WritesOutside() const;
  Status WriteDecoded(std::string_view decoded);
  /// Appends to TransferredData, within MaxTransferredData; throws when memory runs out.
  Status KeepInMemory(std::string_view decoded);
  /// The response is complete unless a chunk or part of the announced length is missing.
  Status FinishResponse(bool truncated = false);
  Status Fail(Status code, std::string_view text, bool report);
  bool IsRedirect() const;
  /// A followed redirect's body, or one that drop_error_bodies says nobody will look at.
  bool IsUnusedBody() const;

  HttpResponseOptions options_;
  HttpResponseListener* listener_ = nullptr;
  State state_ = State::kStatusLine;
  ByteString line_;
  /// The bytes of the status lines, header fields and trailers read so far.
  size_t head_bytes_ = 0;
  int interim_responses_ = 0;
  ByteString error_text_;
  bool complete_ = false;
  bool finished_ = false;

  ByteString status_line_;
  ByteString version_;
  int status_code_ = 0;
  ByteString description_;
  HeaderList headers_;
  ByteString raw_headers_;
  int64_t content_length_ = -1;
  bool chunked_ = false;
  int64_t chunk_remaining_ = 0;
  size_t chunk_extension_bytes_ = 0;
  int64_t discarded_bytes_ = 0;
  bool left_unread_ = false;
  bool malformed_ = false;
  bool bytes_past_end_ = false;
  int64_t bytes_transferred_ = 0;
  ByteString data_;
  ByteString redirect_location_;
  ContentDecoder decoder_;
  ByteString decoded_;
  bool started_transfer_ = false;
  bool writing_output_ = false;
  /// LocalFile: a body goes beside the file and takes its name only once it is whole, so that a
  /// download that fails leaves the file as it was; with Append it is added as it comes.
  ReplacementFile local_file_;
  FileHandle appended_file_;
};

}  // namespace vellumark
