#include "core/debug_log.h"

#include <chrono>
#include <ctime>

#include "core/credential_mask.h"
#include "core/file_handle.h"
#include "platform/cpu_features.h"

namespace vellumark {

namespace {

/// "2026-01-31T23:59:59.123Z ", ISO 8601 in UTC.
ByteString TimePrefix() {
  const auto now = std::chrono::system_clock::now();
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm fields{};
  gmtime_r(&seconds, &fields);
  ByteString prefix;
  prefix.AppendFormat("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ ", fields.tm_year + 1900,
                      fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min,
                      fields.tm_sec, static_cast<int>(millis));
  return prefix;
}

void Append(const ShortString& file, std::string_view text) {
  FileHandle handle;
  // What a connection carries may be private: a file that the log creates is its owner's alone,
  // and a link, a FIFO or another user's file at the name does not receive it.
  if (!handle.OpenLog(file.view(), FileAccess::kOwnerOnly).ok()) return;
  handle.Write(text).Ignore();
  handle.Close().Ignore();
}

}  // namespace

void DebugLog::Line(std::string_view text) const {
  if (!active()) return;
  ByteString line = TimePrefix();
  // Which code the process's kernels took, once, before the first line written after the choice.
  for (const std::string& choice : platform::TakeKernelChoices()) {
    line.Append(choice);
    line.Append("\r\n");
    line.Append(TimePrefix());
  }
  line.Append(text);
  line.Append("\r\n");
  // A URL or a header that the writer of the line passed on as it was.
  MaskCredentials(line);
  Append(file, line);
}

void DebugLog::Dump(std::string_view direction, std::string_view data) const {
  if (!dumps()) return;
  ByteString text = TimePrefix();
  text.Append(Concat(direction, ' ', data.size(), " bytes\r\n"));
  if (!data.empty()) {
    ByteString shown(data);
    MaskCredentials(shown);
    text.AppendHexDump(shown);
    text.Append("\r\n");
  }
  Append(file, text);
}

}  // namespace vellumark
