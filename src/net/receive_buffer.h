#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

/// Received bytes waiting to be handed on, whole lines or chunks, in a block of fixed capacity. The
/// held bytes are consumed from the front by an offset; the block is compacted only when an append
/// needs the room.
class ReceiveBuffer {
 public:
  /// Allocates room for `capacity` bytes and drops the content.
  void SetCapacity(size_t capacity);
  size_t capacity() const { return capacity_; }

  /// An empty terminator means none: NextLine then takes everything held.
  void SetEol(std::string_view eol);
  const ByteString& eol() const { return eol_; }
  /// Lines then end at CR, LF or CR LF, whatever the terminator.
  void set_any_line_break(bool on) { any_line_break_ = on; }
  bool any_line_break() const { return any_line_break_; }

  size_t count() const { return end_ - start_; }
  bool empty() const { return end_ == start_; }
  size_t free() const { return capacity_ - count(); }
  std::string_view held() const { return {data_.data() + start_, count()}; }

  /// False, changing nothing, when fewer than data.size() bytes are free.
  bool Append(std::string_view data);
  /// The contiguous free room after compacting; Commit says how much of it was filled.
  std::span<char> GetWritable();
  void Commit(size_t count) { end_ += count; }

  /// Takes the next line, without its terminator; false when no whole line is held. Without a
  /// terminator, takes everything held. The view lasts until the next change of the buffer.
  bool NextLine(std::string_view& line);
  /// Takes up to `count` bytes, all when `count` is 0; false when nothing is held.
  bool TakeChunk(size_t count, std::string_view& chunk);
  /// Drops the content and the block; Free is the same.
  void Reset();
  void Free() { Reset(); }

 private:
  void Compact();

  ByteString data_;
  size_t capacity_ = 0;
  size_t start_ = 0;
  size_t end_ = 0;
  ByteString eol_;
  bool any_line_break_ = false;
};

}  // namespace vellumark
