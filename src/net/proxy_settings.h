#pragma once

#include "core/inline_string.h"

namespace vellumark {

/// A tunnel through which connections are made. The numbers are those of the C interface.
struct FirewallSettings {
  int type = 0;
  bool auto_detect = false;
  ByteString host;
  int port = 0;
  ByteString user;
  ByteString password;
};

/// An HTTP proxy. The numbers are those of the C interface.
struct ProxySettings {
  int auth_scheme = 0;
  bool auto_detect = false;
  ByteString server;
  int port = 80;
  int ssl = 0;
  ByteString user;
  ByteString password;
};

}  // namespace vellumark
