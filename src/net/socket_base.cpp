#include "net/socket_base.h"

#include <system_error>

namespace vellumark {

Status SocketBase::SetStoreBlob(std::string_view store) {
  store_blob_ = store;
  if (!store.empty()) return Status::Ok();
  return SetError(error::kNoStore, "Either the store or its length not set correctly");
}

void SocketBase::SetErrorFromCode(Status status) {
  if (status.ok() || !last_error_text().empty()) return;
  if (status == error::kOutOfMemory) return SetOutOfMemoryText(status).Ignore();
  if (status == error::kInterrupted) return SetErrorText("Interrupted.");
  SetErrorText(Concat('[', status.code(), "] ", std::generic_category().message(status.code())));
}

}  // namespace vellumark
