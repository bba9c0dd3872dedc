/*
 * Fills a UUID with random bytes, then writes time, version and sequence over them; the
 * process-wide atomic counter separates calls within one millisecond.
 */
#include "pdf/uuid_generator.h"

#include <atomic>

#include "core/date_time.h"
#include "core/uuid.h"
#include "platform/entropy.h"

namespace vellumark::UuidGenerator {

ByteString Generate() {
  static std::atomic<uint16_t> clock_sequence = 0;

  // Without entropy, the time and the sequence still tell the identifiers of a process apart.
  Uuid uuid{};
  if (!platform::GetEntropy(uuid)) uuid = {};
  uint16_t unset = 0;
  // Takes a random start only while the counter is 0; otherwise the increment below continues from
  // the last value.
  clock_sequence.compare_exchange_strong(unset, LoadBe<uint16_t>(&uuid[8]));
  const uint16_t sequence = ++clock_sequence;

  const auto nanoseconds = static_cast<uint64_t>(DateTime::Now().millis) * 1'000'000;
  // The clock counts whole milliseconds, so random bits are mixed into the low 20.
  StoreBe(&uuid[0], static_cast<uint32_t>(nanoseconds) | (LoadBe<uint32_t>(&uuid[0]) & 0xFFFFF));
  StoreBe(&uuid[4], static_cast<uint16_t>(nanoseconds >> 32));
  StoreBe(&uuid[6], static_cast<uint16_t>((nanoseconds >> 48 & 0x0FFF) | 0x1000));
  StoreBe(&uuid[8], static_cast<uint16_t>((sequence & 0x3FFF) | 0x8000));
  uuid[10] |= 0x80;
  return UuidToText(uuid);
}

}  // namespace vellumark::UuidGenerator
