#include "core/inflater.h"

#include <zlib.h>

namespace vellumark {

Inflater::Inflater() : stream_(std::make_unique<z_stream_s>()) {}

Inflater::~Inflater() { End(); }

bool Inflater::Init() {
  End();
  *stream_ = {};
  finished_ = false;
  started_ = inflateInit2(stream_.get(), -MAX_WBITS) == Z_OK;
  return started_;
}

void Inflater::End() {
  if (started_) inflateEnd(stream_.get());
  started_ = false;
}

Status Inflater::Inflate(std::string_view& input, char* out, size_t size, size_t& produced) {
  produced = 0;
  if (!started_) return error::kZlibData;
  if (finished_) return Status::Ok();
  const bool had_input = !input.empty();
  stream_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream_->avail_in = static_cast<uInt>(input.size());
  stream_->next_out = reinterpret_cast<Bytef*>(out);
  stream_->avail_out = static_cast<uInt>(size);
  const int result = inflate(stream_.get(), Z_SYNC_FLUSH);
  if (result != Z_OK && result != Z_STREAM_END && !(result == Z_BUF_ERROR && !had_input)) {
    return error::kZlibData;
  }
  input.remove_prefix(input.size() - stream_->avail_in);
  produced = size - stream_->avail_out;
  if (result == Z_STREAM_END) finished_ = true;
  return Status::Ok();
}

}  // namespace vellumark
