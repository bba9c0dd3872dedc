/*
 * Sets up a PKI in a folder and runs two local processes on it, a web server with a time-stamp
 * address and an OCSP responder, all behind a C interface. One call starts everything and hands
 * out a single owning handle, from which the folder and the time-stamp URL are read. Deleting that
 * handle ends it all, so the texts read from it must not outlive it.
 */
#include "network_peers.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "support/revocation_pki.h"
#include "support/web_peers.h"

using namespace vellumark::test;

// Members are destroyed in reverse order, so both processes go before the PKI whose folder they
// work in.
struct VMNetworkPeers {
  RevocationPki pki;
  PeerProcess web;
  PeerProcess ocsp;
  std::string tsa_url;
};

namespace {

bool Setup(VMNetworkPeers& peers, std::string& why) {
  RevocationPki& pki = peers.pki;
  if (!StartWebPeer(peers.web, pki.path(), {"FILES_DIR=" + pki.path(), "TSA_NAME=tsa"}, why))
    return false;
  peers.tsa_url = "http://127.0.0.1:" + std::to_string(peers.web.port()) + "/tsa";
  // The port is picked before any certificate is issued, because the signers' certificates carry
  // the responder's URL. The responder itself starts last, when its CA files exist.
  const int ocsp_port = FreePort();
  const std::string ocsp_url = "http://127.0.0.1:" + std::to_string(ocsp_port) + "/";

  pki.IssueCa("root");
  pki.Issue("ca", {KeyKind::kP256, "root", kCaExtensions});
  pki.Issue("tsa", {KeyKind::kP256, "root", kTsaExtensions});
  for (const char* name : {"alice", "bob"}) {
    pki.Issue(name, {KeyKind::kP256, "ca", kSignerExtensions + OcspPoint(ocsp_url)});
    pki.Pfx(name, "secret");
  }
  pki.SetStatus("ca", "alice");
  // The extra argument revokes bob from that UTC time; alice, without one, stays good.
  pki.SetStatus("ca", "bob", "240105120000Z");
  pki.WriteTsaConfig();
  // The responder serves one connection at a time, so it is not probed.
  return peers.ocsp.StartAwaiting(
      {"openssl", "ocsp", "-index", "ca.index", "-port", std::to_string(ocsp_port), "-CA", "ca.pem",
       "-rsigner", "ca.pem", "-rkey", "ca.key", "-ndays", "30"},
      pki.path(), ocsp_port, "waiting for OCSP client connections", why);
}

}  // namespace

extern "C" VMNetworkPeers* VMNetworkPeersStart(char* why, int why_size) {
  std::string reason;
  try {
    auto peers = std::make_unique<VMNetworkPeers>();
    // Ownership passes to the caller only on success; otherwise the pointer destroys whatever was
    // already started.
    if (Setup(*peers, reason)) return peers.release();
  } catch (const std::exception& e) {
    reason = e.what();
  }
  // A long reason is cut to fit and still terminated; without a buffer it is dropped.
  if (why && why_size > 0) std::snprintf(why, static_cast<size_t>(why_size), "%s", reason.c_str());
  return nullptr;
}

extern "C" const char* VMNetworkPeersFolder(const VMNetworkPeers* peers) {
  return peers->pki.path().c_str();
}

extern "C" const char* VMNetworkPeersTsaUrl(const VMNetworkPeers* peers) {
  return peers->tsa_url.c_str();
}

extern "C" void VMNetworkPeersStop(VMNetworkPeers* peers) { delete peers; }

extern "C" int VMNetworkPeersRequired(void) { return InCi() ? 1 : 0; }
