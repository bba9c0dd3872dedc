#pragma once

#include <string>
#include <vector>

#include "support/peer_process.h"
#include "support/pki.h"

// Inline: the tests know where the sources are, the support library does not.

namespace vellumark::test {

/// Starts tests/http/http_peer.py, Python's http.server with the routes that the HTTP tests use, in
/// `folder` with the environment settings `environment` ("NAME=value"). False with `why`.
inline bool StartWebPeer(PeerProcess& peer, const std::string& folder,
                         const std::vector<std::string>& environment, std::string& why) {
  std::vector<std::string> command{"env"};
  command.insert(command.end(), environment.begin(), environment.end());
  command.insert(command.end(),
                 {"/usr/bin/python3", "-u", VELLUMARK_SOURCE_DIR "/tests/http/http_peer.py"});
  return peer.StartPrintingPort(command, folder, why);
}

/// Starts nginx on a port of its own, speaking TLS with a certificate for 127.0.0.1 and localhost
/// that `pki`'s authority `issuer` issues, and passing every request to `backend_port`. False
/// with `why`.
inline bool StartTlsFront(const Pki& pki, const std::string& issuer, int backend_port,
                          PeerProcess& nginx, std::string& why) {
  pki.Issue("front", {KeyKind::kP256, issuer,
                      "subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n"});
  const int port = FreePort();
  pki.Write("nginx.conf",
            "pid nginx.pid;\nerror_log error.log;\nevents {}\nhttp {\n"
            "  access_log off;\n  client_body_temp_path body;\n"
            "  proxy_temp_path proxy;\n  server {\n    listen 127.0.0.1:" +
                std::to_string(port) +
                " ssl;\n    ssl_certificate front.pem;\n"
                "    ssl_certificate_key front.key;\n    location / {\n"
                "      proxy_pass http://127.0.0.1:" +
                std::to_string(backend_port) + ";\n      proxy_buffering off;\n    }\n  }\n}\n");
  return nginx.StartOnPort(
      {"/usr/sbin/nginx", "-p", pki.path(), "-c", pki.Path("nginx.conf"), "-g", "daemon off;"},
      pki.path(), port, why);
}

}  // namespace vellumark::test
