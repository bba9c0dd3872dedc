/* The peers of the binding's network test, from the library's test support: a PKI made by
   openssl, Python's http.server answering time-stamp requests with `openssl ts -reply`, and
   `openssl ocsp` as the responder, all on 127.0.0.1 and stopped by process id. */
#ifndef VELLUMARK_OBJC_NETWORK_PEERS_H_
#define VELLUMARK_OBJC_NETWORK_PEERS_H_

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VMNetworkPeers VMNetworkPeers;

/* Null, with the reason in `why`, when a peer is missing or does not start. The folder holds
   root.pem, ca.pem, and alice and bob (issued by ca, bob revoked), each as NAME.pem, NAME.key and
   NAME.pfx with the password "secret"; their certificates name the OCSP responder. */
VMNetworkPeers* VMNetworkPeersStart(char* why, int why_size);
const char* VMNetworkPeersFolder(const VMNetworkPeers* peers);
const char* VMNetworkPeersTsaUrl(const VMNetworkPeers* peers);
void VMNetworkPeersStop(VMNetworkPeers* peers);
/* Whether the tests run in continuous integration, where a missing peer is a failure. */
int VMNetworkPeersRequired(void);

#ifdef __cplusplus
}
#endif

#endif /* VELLUMARK_OBJC_NETWORK_PEERS_H_ */
