#!/usr/bin/env python3
"""Plays tlsfuzzer's conformance scripts, as clients, against the library's TLS server.

Usage: tlsfuzzer_run.py SERVER_HOST [--peer openssl] [--only SCRIPT] [--report FILE] [--raw]

Each script runs against a server of its own, started on 127.0.0.1 on a port that it chooses and
stopped by its process id, four at a time. The server is the host program built on the engine, or
with `--peer openssl` an `openssl s_server` with the same key and certificate, to learn which
conversations a widely used server passes. A conversation that fails must be listed in
EXPECTED_FAILURES with its reason, and an entry whose conversations all pass fails the run until it
leaves the list; `--raw` (and `--peer openssl`) names every conversation that fails, listed or not.
Scripts that sample their conversations judge those they ran.

tlsfuzzer is found in the folder that VELLUMARK_JUDGES names. Without it, or without Debian's
python3-ecdsa, the run is skipped with the reason, and fails in CI (CI=true).
"""
import concurrent.futures
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PYTHON = "/usr/bin/python3"
SKIP = 77
WORKERS = 4

# The servers: key, versions, and whether a client certificate is asked for.
SERVERS = {
    "rsa": {"key": "rsa", "versions": "1.2,1.3"},
    "rsa-tls11": {"key": "rsa", "versions": "1.1,1.2,1.3"},
    # What openssl s_server enables by default at security level 0, and that without TLS 1.3.
    "rsa-tls10": {"key": "rsa", "versions": "1.0,1.1,1.2,1.3"},
    "rsa-tls10-to-12": {"key": "rsa", "versions": "1.0,1.1,1.2"},
    "ecdsa": {"key": "ecdsa", "versions": "1.2,1.3"},
    "rsa-client-auth": {"key": "rsa", "versions": "1.2,1.3", "client_auth": True},
    "rsa-tls12": {"key": "rsa", "versions": "1.2"},
    "rsa-tls13": {"key": "rsa", "versions": "1.3"},
    "rsa-early-data": {"key": "rsa", "versions": "1.2,1.3", "early_data": 16384},
}

# (server, script, arguments). `-e` leaves out only what the library does not offer: TLS 1.2
# session tickets, encrypt-then-MAC, heartbeat, record_size_limit, ALPN on the server, CCM suites.
RUNS = [
    ("rsa", "test-conversation", []),
    ("rsa", "test-tls13-conversation", []),
    ("rsa", "test-record-layer-fragmentation", []),
    ("rsa", "test-zero-length-data", []),
    ("rsa", "test-invalid-content-type", []),
    ("rsa", "test-invalid-client-hello-w-record-overflow", []),
    ("rsa", "test-truncating-of-finished", []),
    ("rsa", "test-fuzzed-finished", []),
    ("rsa", "test-invalid-server-name-extension", []),
    ("rsa", "test-tls13-ccs", []),
    ("rsa", "test-tls13-multiple-ccs-messages", []),
    ("rsa", "test-tls13-record-layer-limits", ["-n", "0"]),
    ("rsa", "test-tls13-record-padding", []),
    ("rsa", "test-tls13-zero-content-type", []),
    ("rsa", "test-tls13-zero-length-data", []),
    ("rsa", "test-tls13-empty-alert", []),
    ("rsa", "test-tls13-unencrypted-alert", []),
    ("rsa", "test-tls13-finished", ["-n", "0"]),
    ("rsa", "test-tls13-finished-plaintext", []),
    ("rsa", "test-tls13-keyupdate", []),
    ("rsa", "test-tls13-keyshare-omitted", []),
    ("rsa", "test-tls13-legacy-version", []),
    ("rsa", "test-tls13-version-negotiation", []),
    ("rsa", "test-tls13-ecdhe-curves", []),
    ("rsa", "test-tls13-crfg-curves", []),
    ("rsa", "test-tls13-ffdhe-groups", []),
    ("rsa", "test-tls13-ffdhe-sanity", []),
    ("rsa", "test-tls13-hrr", []),
    ("rsa", "test-tls13-invalid-ciphers", ["-n", "0"]),
    ("rsa", "test-tls13-nociphers", []),
    ("rsa", "test-tls13-serverhello-random", []),
    ("rsa", "test-tls13-symetric-ciphers", ["-n", "0"]),
    ("rsa", "test-tls13-rsa-signatures", []),
    ("rsa", "test-tls13-signature-algorithms", []),
    ("rsa", "test-tls13-connection-abort", []),
    ("rsa", "test-tls13-unrecognised-groups", []),
    ("rsa", "test-tls13-shuffled-extentions", []),
    ("rsa", "test-tls13-large-number-of-extensions", []),
    ("rsa", "test-tls13-session-resumption", []),
    ("rsa-tls11", "test-extended-master-secret-extension", []),
    ("rsa", "test-sessionID-resumption", []),
    ("rsa", "test-resumption-with-wrong-ciphers", []),
    ("rsa", "test-sig-algs", []),
    ("rsa", "test-point-extension", []),
    ("rsa", "test-ccs", []),
    ("rsa", "test-ecdhe-rsa-key-exchange-with-bad-messages", []),
    ("rsa", "test-dhe-rsa-key-exchange-with-bad-messages", []),
    ("ecdsa", "test-tls13-conversation", []),
    ("ecdsa", "test-tls13-ecdsa-support", []),
    ("ecdsa", "test-conversation", ["-d"]),
    ("ecdsa", "test-signature-algorithms", ["--ecdsa"]),
    ("rsa", "test-tls13-0rtt-garbage", []),
    ("rsa-early-data", "test-tls13-0rtt-garbage", []),
    ("rsa", "test-tls13-count-tickets", []),
    ("rsa", "test-tls13-dhe-shared-secret-padding", []),
    ("rsa", "test-tls13-pkcs-signature", []),
    ("rsa", "test-tls13-obsolete-curves", []),
    ("rsa", "test-message-skipping", []),
    ("rsa", "test-message-duplication", []),
    ("rsa", "test-invalid-session-id", []),
    ("rsa", "test-invalid-compression-methods", []),
    ("rsa", "test-invalid-cipher-suites", []),
    ("rsa", "test-truncating-of-client-hello", []),
    ("rsa", "test-large-hello", []),
    ("rsa", "test-empty-extensions", []),
    ("rsa", "test-version-numbers", []),
    ("rsa", "test-ecdhe-rsa-key-exchange", []),
    ("rsa", "test-dhe-rsa-key-exchange", []),
    ("rsa", "test-x25519", []),
    ("rsa", "test-fuzzed-MAC", []),
    ("rsa", "test-fuzzed-padding", []),
    ("rsa", "test-signature-algorithms", []),
    ("rsa-tls10", "test-downgrade-protection", ["--server-max-protocol=TLSv1.3"]),
    ("rsa-tls10-to-12", "test-downgrade-protection", ["--server-max-protocol=TLSv1.2"]),
    ("rsa-tls12", "test-tls13-non-support", []),
    ("rsa-tls13", "test-TLSv1_2-rejected-without-TLSv1_2", []),
    ("ecdsa", "test-ecdsa-sig-flexibility", []),
    ("rsa-client-auth", "test-tls13-certificate-verify", ["-k", "{client_key}", "-c", "{client}"]),
    ("rsa-client-auth", "test-tls13-certificate-request", ["-k", "{client_key}", "-c", "{client}"]),
    ("rsa-client-auth", "test-certificate-malformed", ["-n", "0", "-k", "{client_key}", "-c", "{client}"]),
]

# The conversations that fail against this server, each with the reason, keyed by server and
# script. A key is a conversation's name, or after "re:" a pattern of names.
# "By design" marks a refusal whose alert, or whose absence, the engine's handshake fixes.
OPENSSL_TOO = "openssl s_server fails it too"
UNVERIFIED_FINISHED = "by design, a Finished that does not verify gets handshake_failure"
LENGTH_OF_FINISHED = "by design, a Finished of the wrong length gets handshake_failure"
LEGACY_VERSION = "by design, a legacy_version below (3, 0) is SSL 2.0, refused without an alert"
TLS12_SUITES_ONLY = ("by design, a hello that offers TLS 1.2 and 1.3 but TLS 1.2 suites alone is "
                     "served in TLS 1.2")
CLIENT_RENEGOTIATION = "by design, a client's renegotiation gets no_renegotiation unless allowed"
REQUIRED_CLIENT_CERTIFICATE = (
    "by design, a server that asks for a client certificate requires one: without it, "
    "handshake_failure")
EXPECTED_FAILURES = {
    ("rsa", "test-fuzzed-finished"): {
        "re:XOR position -\\d+ with 0x(1|ff)": UNVERIFIED_FINISHED,
    },
    ("rsa", "test-invalid-server-name-extension"): {
        "Empty hostname in SNI extension": OPENSSL_TOO,
        "re:SNI name with (ANSI color escapes code|BEL|NULL|UTF-8)": OPENSSL_TOO,
        "incorrect SNI": OPENSSL_TOO,
        "multiple host_names in SNI, RFC 6066 compliance": OPENSSL_TOO,
    },
    ("rsa", "test-invalid-client-hello-w-record-overflow"): {
        "session ID len fuzz to 5 w/ext": OPENSSL_TOO,
    },
    ("rsa", "test-tls13-multiple-ccs-messages"): {
        # RFC 8446 section 5 drops a ChangeCipherSpec that comes at any time before the Finished.
        "re:(CH and )?multiple CCS Messages in one TCP packet": OPENSSL_TOO,
        "second CCS before client finished": OPENSSL_TOO,
    },
    ("rsa", "test-tls13-zero-content-type"): {
        "re:zero content type.*":
            "by design, a record of an unknown or zero content type ends without an alert",
    },
    ("rsa", "test-tls13-finished"): {
        "re:single bit error - .*": UNVERIFIED_FINISHED,
        "re:padding - cipher .*, pad_right (131072|196608|1677\\d+)": OPENSSL_TOO,
        "re:(empty|truncation|padding) - cipher .*": LENGTH_OF_FINISHED,
    },
    ("rsa", "test-tls13-signature-algorithms"): {
        "empty list of signature methods":
            "by design, a hello without signature schemes gets handshake_failure",
    },
    ("rsa", "test-tls13-keyshare-omitted"): {
        "key_share extension omitted":
            "by design, a hello without a usable key share gets a HelloRetryRequest",
    },
    ("rsa", "test-tls13-legacy-version"): {
        "version (3, 0)": OPENSSL_TOO,
        "re:version \\(\\d, \\d\\)": LEGACY_VERSION,
    },
    ("rsa", "test-tls13-version-negotiation"): {
        "re:SSL 3.0 in supported version|tls 1.8 only|fallback from TLS 1.8 to 1.1":
            "by design, a hello that offers no enabled version gets handshake_failure",
    },
    ("rsa", "test-tls13-crfg-curves"): {
        "re:empty x(25519|448) key share": OPENSSL_TOO,
    },
    ("rsa", "test-tls13-ffdhe-groups"): {
        "re:ffdhe\\d+ - (duplicated key share entry|empty key share entry in key_share ext)":
            OPENSSL_TOO,
    },
    ("rsa", "test-tls13-invalid-ciphers"): {
        # The TLS 1.2 suites that the server has; the script samples 50 of the ids it tries.
        "re:only invalid cipher 0x(a|16|2f|33|35|39|3c|3d|67|6b|9c|9d|9e|9f|c012|c013|c014|"
        "c027|c028|c02f|c030)": TLS12_SUITES_ONLY,
    },
    ("rsa", "test-tls13-nociphers"): {
        "tls13-no-ciphers": TLS12_SUITES_ONLY,
    },
    ("rsa", "test-tls13-symetric-ciphers"): {
        "re:check connection with TLS_AES_128_CCM_.*": "CCM suites are not offered",
    },
    ("rsa", "test-tls13-shuffled-extentions"): {
        "re:HRR reversed order of .*": OPENSSL_TOO,
    },
    ("rsa", "test-tls13-session-resumption"): {
        "sanity - TLS 1.2": "TLS 1.2 session tickets are not offered",
        "use TLS 1.2 ticket in TLS 1.3": "TLS 1.2 session tickets are not offered",
        "session resumption - PSK_ONLY": OPENSSL_TOO,
    },
    ("rsa", "test-tls13-count-tickets"): {
        "count NewSessionTickets": OPENSSL_TOO,
    },
    ("rsa", "test-tls13-obsolete-curves"): {
        "re:.* in key_share and secp256r1 in supported_groups \\(inconsistent extensions\\)":
            "by design, a hello whose shares are of no group it offers gets a HelloRetryRequest",
        "re:(?!.*inconsistent extensions).*": OPENSSL_TOO,
    },
    ("rsa", "test-invalid-compression-methods"): {
        "re:invalid compression methods|only deflate compression method": OPENSSL_TOO,
    },
    ("rsa", "test-version-numbers"): {
        "very low version (0, 0)": LEGACY_VERSION,
    },
    ("rsa", "test-ecdhe-rsa-key-exchange"): {
        "ECDHE w/o extension": OPENSSL_TOO,
    },
    ("rsa", "test-x25519"): {
        "re:default to P-256.*|empty x(25519|448) key share|only (secp163k1|unknown) group - "
        "fallback to DHE": OPENSSL_TOO,
        # The TLS 1.2 group setting takes no other group either, so no setup of the host
        # offers x25519 or x448 there.
        "re:.*": "by design, TLS 1.2 ECDHE offers secp256r1, secp384r1 and secp521r1 alone",
    },
    ("rsa-tls10", "test-downgrade-protection"): {
        "TLS 1.3 downgrade check for Protocol (3, 1)":
            "by design, application data goes out in records of up to 16384 bytes, never split "
            "in two as the script expects of a TLS 1.0 CBC suite",
    },
    ("rsa-tls10-to-12", "test-downgrade-protection"): {
        "re:TLS 1.3 downgrade check for Protocol \\(3, [12]\\)":
            "by design, a server without TLS 1.3 writes no downgrade sentinel",
    },
    ("rsa-tls13", "test-TLSv1_2-rejected-without-TLSv1_2"): {
        "re:sanity( - TLS 1.1 enabled)?": OPENSSL_TOO,
    },
    ("ecdsa", "test-tls13-ecdsa-support"): {
        "re:Test with ecdsa_(secp384r1_sha384|secp521r1_sha512|brainpool.*)":
            "the one P-256 key signs with ecdsa_secp256r1_sha256 alone; " + OPENSSL_TOO,
    },
    ("rsa-tls11", "test-extended-master-secret-extension"): {
        "re:(extended master secret with renegotiation|renegotiate with(out)? EMS in session "
        "with(out)? EMS)": CLIENT_RENEGOTIATION,
    },
    ("rsa", "test-sig-algs"): {
        "re:rsa_pss_pss_sha(256|384|512) only":
            "an rsaEncryption key makes no rsa_pss_pss signature; " + OPENSSL_TOO,
    },
    ("rsa", "test-point-extension"): {
        "Client public key encoded with hybrid encoding": OPENSSL_TOO,
        "re:ECDHE compressed encoding from the client, .*": OPENSSL_TOO,
    },
    ("rsa-client-auth", "test-tls13-certificate-verify"): {
        "check sigalgs in cert request": OPENSSL_TOO,
    },
    ("rsa-client-auth", "test-tls13-certificate-request"): {
        "re:.*": OPENSSL_TOO,
    },
    ("rsa-client-auth", "test-certificate-malformed"): {
        "Correct cert followed by an empty one":
            "by design, an empty entry of a TLS 1.2 certificate list is skipped",
        "sanity - empty client cert": REQUIRED_CLIENT_CERTIFICATE,
        "sanity - no client cert": REQUIRED_CLIENT_CERTIFICATE,
    },
}


def listed(entry, name):
    return re.fullmatch(entry[3:], name) if entry.startswith("re:") else entry == name


def judges_folder():
    folder = os.environ.get("VELLUMARK_JUDGES", "")
    if not folder or not os.path.isdir(os.path.join(folder, "tlsfuzzer", "tlsfuzzer")):
        return None, "VELLUMARK_JUDGES names no folder that holds tlsfuzzer"
    probe = subprocess.run([PYTHON, "-c", "import ecdsa"], capture_output=True)
    if probe.returncode != 0:
        return None, "python3-ecdsa, which tlsfuzzer's TLS library needs, is missing"
    return folder, ""


def openssl(folder, *arguments):
    subprocess.run(["openssl", *arguments], cwd=folder, check=True, capture_output=True)


RSA_KEY = ["-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"]
P256_KEY = ["-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"]


def make_pki(folder):
    """An RSA and a P-256 server for localhost, each under a CA of its own key type (the scripts
    offer signature_algorithms_cert of that type alone), and a client under the RSA CA."""
    with open(os.path.join(folder, "ca.ext"), "w") as ext:
        ext.write("basicConstraints=critical,CA:true\nkeyUsage=critical,keyCertSign,cRLSign\n")
    with open(os.path.join(folder, "server.ext"), "w") as ext:
        ext.write("subjectAltName=DNS:localhost\nbasicConstraints=CA:false\n")
    with open(os.path.join(folder, "client.ext"), "w") as ext:
        ext.write("basicConstraints=CA:false\nextendedKeyUsage=clientAuth\n")
    for name, key, subject, ext, issuer in (
            ("rsa-ca", RSA_KEY, "/CN=Conformance RSA CA", "ca", None),
            ("ecdsa-ca", P256_KEY, "/CN=Conformance ECDSA CA", "ca", None),
            ("rsa", RSA_KEY, "/CN=localhost", "server", "rsa-ca"),
            ("ecdsa", P256_KEY, "/CN=localhost", "server", "ecdsa-ca"),
            ("client", RSA_KEY, "/CN=client", "client", "rsa-ca")):
        openssl(folder, "genpkey", *key, "-out", name + ".key")
        openssl(folder, "req", "-new", "-key", name + ".key", "-subj", subject, "-out",
                name + ".csr")
        signer = ["-signkey", name + ".key"] if issuer is None else [
            "-CA", issuer + ".pem", "-CAkey", issuer + ".key", "-CAcreateserial"]
        openssl(folder, "x509", "-req", "-in", name + ".csr", *signer, "-days", "30",
                "-extfile", ext + ".ext", "-out", name + ".pem")
        if issuer:
            with open(os.path.join(folder, name + "-store.pem"), "w") as store:
                for part in (name + ".key", name + ".pem", issuer + ".pem"):
                    with open(os.path.join(folder, part)) as text:
                        store.write(text.read())


def start_server(host, peer, server, folder, errors):
    """The server's process and port; what the host writes to its standard error, such as a
    sanitizer's report, goes to the open file `errors`."""
    config = SERVERS[server]
    key = config["key"]
    if peer == "openssl":
        port = free_port()
        command = ["openssl", "s_server", "-quiet", "-www", "-accept", str(port),
                   # SHA-1 signatures, which a hello without signature_algorithms implies
                   # (RFC 5246 7.4.1.4.1), are refused at the default security level.
                   "-cipher", "DEFAULT:@SECLEVEL=0",
                   "-key", key + ".key", "-cert", key + ".pem", "-cert_chain", key + "-ca.pem"]
        command += {"1.2": ["-no_tls1_3"], "1.0,1.1,1.2": ["-no_tls1_3"],
                    "1.3": ["-tls1_3"]}.get(config["versions"], [])
        if config.get("client_auth"):
            command += ["-Verify", "1", "-CAfile", "rsa-ca.pem"]
        # openssl drops up to 16384 bytes of early data it cannot read whatever it allows, and
        # takes no -early_data beside -www: an early-data server is its default one.
        # openssl's built-in defaults, not this system's configuration of them.
        env = dict(os.environ, OPENSSL_CONF=os.devnull)
        process = subprocess.Popen(command, cwd=folder, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True, env=env)
        wait_for_port(port)
        return process, port
    command = [host, "--certificate", key + "-store.pem", "--versions", config["versions"]]
    if config.get("client_auth"):
        command += ["--client-ca", "rsa-ca.pem", "--request-client-certificate"]
    if config.get("early_data"):
        command += ["--max-early-data", str(config["early_data"])]
    process = subprocess.Popen(command, cwd=folder, stdout=subprocess.PIPE, stderr=errors,
                               text=True, start_new_session=True)
    line = process.stdout.readline()
    if not line.strip().isdigit():
        stop(process)
        raise RuntimeError("the server host did not start: " + " ".join(command))
    return process, int(line)


def free_port():
    import socket
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for_port(port):
    import socket
    for _ in range(100):
        with socket.socket() as probe:
            if probe.connect_ex(("127.0.0.1", port)) == 0:
                return
        time.sleep(0.05)


def stop(process):
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    process.wait()


def run_one(host, peer, judges, folder, run):
    server, script, arguments = run
    errors = tempfile.TemporaryFile(mode="w+")
    process, port = start_server(host, peer, server, folder, errors)
    try:
        words = [PYTHON, "-m", "tlsfuzzer._apps." + script.replace("-", "_"),
                 "-h", "127.0.0.1", "-p", str(port)]
        words += [a.format(client=os.path.join(folder, "client.pem"),
                           client_key=os.path.join(folder, "client.key")) for a in arguments]
        env = dict(os.environ, PYTHONPATH=os.path.join(judges, "tlsfuzzer") + ":" +
                   os.path.join(judges, "tlslite-ng"))
        started = time.monotonic()
        result = subprocess.run(words, cwd=folder, env=env, capture_output=True, text=True,
                                timeout=300)
        seconds = time.monotonic() - started
    finally:
        stop(process)
    errors.seek(0)
    host_errors = errors.read() if peer == "engine" else ""
    errors.close()
    output = result.stdout + result.stderr
    counts = {k: int(v) for k, v in re.findall(r"^(PASS|FAIL|TOTAL): (\d+)$", output, re.M)}
    ran = set(re.findall(r"^(.*) \.\.\.$", result.stdout, re.M))
    failed = set(section_names(output, "FAILED"))
    return {"server": server, "script": script, "arguments": arguments, "counts": counts,
            "ran": sorted(ran), "failed": sorted(failed), "why": reasons(result.stdout),
            "host_errors": host_errors, "seconds": seconds, "output": output}


def reasons(stdout):
    """The last line of the exception that ended each failed conversation."""
    why, name, last = {}, None, None
    for line in stdout.splitlines():
        started = re.fullmatch(r"(.*) \.\.\.", line)
        if started:
            name = started.group(1)
        elif re.match(r"^[A-Za-z.]*(Error|Exception): ", line):
            last = line
        elif line.startswith("Error while processing") or not line:
            if last and name is not None:
                why[name] = last
            last = None
    return why


def judge(result, raw):
    """The faults of a run: conversations that fail unlisted, and listed ones that all pass."""
    if "FAIL" not in result["counts"]:
        return ["the script ended before its summary"]
    # A sanitizer's report, or anything else the host says on its standard error, is a fault of
    # the server whatever the conversations saw.
    if result["host_errors"]:
        return ["the server host wrote: " + result["host_errors"][:2000]]
    if raw:
        return ["fails: {!r}: {}".format(name, result["why"].get(name, ""))
                for name in result["failed"]]
    expected = EXPECTED_FAILURES.get((result["server"], result["script"]), {})
    faults = []
    for name in result["failed"]:
        if not any(listed(entry, name) for entry in expected):
            faults.append("fails: {!r}: {}".format(name, result["why"].get(name, "")))
    for entry in expected:
        ran = [name for name in result["ran"] if listed(entry, name)]
        if ran and not any(listed(entry, name) for name in result["failed"]):
            faults.append("passes, though listed as expected to fail: " + repr(entry))
    return faults


def section_names(output, title):
    names = []
    inside = False
    for line in output.splitlines():
        if line == title + ":":
            inside = True
        elif inside and line.startswith("\t"):
            names.append(eval_name(line.strip()))
        else:
            inside = False
    return names


def eval_name(text):
    import ast
    try:
        return ast.literal_eval(text)
    except (ValueError, SyntaxError):
        return text


def main():
    arguments = sys.argv[1:]
    if not arguments:
        sys.exit(__doc__)
    host = arguments.pop(0)
    peer, only, report, raw = "engine", None, None, False
    while arguments:
        word = arguments.pop(0)
        if word == "--peer":
            peer = arguments.pop(0)
        elif word == "--only":
            only = arguments.pop(0)
        elif word == "--report":
            report = arguments.pop(0)
        elif word == "--raw":
            raw = True
        else:
            sys.exit(__doc__)
    judges, why = judges_folder()
    if not judges:
        print(why)
        sys.exit(1 if os.environ.get("CI") == "true" else SKIP)
    if peer == "openssl":
        raw = True
    runs = [run for run in RUNS if only is None or only in run[1]]
    folder = tempfile.mkdtemp(prefix="tlsfuzzer-")
    try:
        make_pki(folder)
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            results = list(pool.map(lambda run: run_one(host, peer, judges, folder, run), runs))
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    passed = failed = 0
    for result in results:
        label = " ".join([result["server"], result["script"], *result["arguments"]])
        faults = judge(result, raw)
        counts = result["counts"]
        print("{}: {} in {:.1f} s: {} conversations, {} failed".format(
            "FAILED" if faults else "ok", label, result["seconds"], counts.get("TOTAL", "?"),
            counts.get("FAIL", "?")))
        for fault in faults:
            print("    " + fault)
        if "FAIL" not in counts:
            print("\n".join("    " + line for line in result["output"].splitlines()[-20:]))
        if faults:
            failed += 1
        else:
            passed += 1
    if report:
        with open(report, "w") as out:
            json.dump([{k: v for k, v in r.items() if k != "output"} for r in results], out,
                      indent=1)
    print("{} passed, {} failed".format(passed, failed))
    sys.exit(0 if failed == 0 or raw else 1)


if __name__ == "__main__":
    main()
