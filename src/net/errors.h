#pragma once

#include "core/errors.h"

/// Error codes of the sockets. Where a code is an errno value, it is the number that hosts have
/// always been given, whatever the errno of this system.
namespace vellumark::error {

/// The socket cannot take the bytes now (EWOULDBLOCK).
inline constexpr Status kWouldBlock{35};
/// The peer sent more than the connection holds while nobody was reading (ENOBUFS).
inline constexpr Status kNoBufferSpace{55};
/// There is no connection (ENOTCONN).
inline constexpr Status kNotConnected{57};
inline constexpr Status kAlreadyConnected{104};
/// The host name does not resolve.
inline constexpr Status kHostNotFound{11001};
inline constexpr Status kConnectionInProgress{112};
inline constexpr Status kNotActive{109};
inline constexpr Status kCannotChangeRemoteHost{114};
inline constexpr Status kCannotChangeRemotePort{115};
inline constexpr Status kNoRemotePort{116};
/// The deadline passed, or the wait was interrupted.
inline constexpr Status kTimedOut{301};
/// The proxy refused the tunnel, asked for a scheme that it does not offer here, or answered what
/// the tunnel does not speak.
inline constexpr Status kTunnelRefused{151};

}  // namespace vellumark::error
