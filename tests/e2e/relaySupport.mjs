// A real mail relay for the end-to-end tests (tests/tools/smtp_relay.py on Debian's python3-aiosmtpd,
// with a throw-away CA), and the program started so that it trusts that CA. The program verifies
// certificates against the system store only and has no switch for tests; so WebKitWebDriver, and
// with it the program it launches, runs through tests/tools/with-trusted-ca.sh: in a private mount
// namespace where the system bundle plus the test CA is bind-mounted over the system bundle. The
// network stays the host's, so the driver's port and the relay on 127.0.0.1 are reachable.
//
// Making a mount namespace needs root (CAP_SYS_ADMIN). Where it cannot be made the tests that need
// it are skipped, except in CI, where they fail.

import { execFileSync, spawn, spawnSync } from "node:child_process";
import { accessSync, constants, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { delimiter, join } from "node:path";
import { fileURLToPath } from "node:url";
import { runningInCi, sleep, startProgram } from "./harness.mjs";

const tools = fileURLToPath(new URL("../tools/", import.meta.url));
export const relayScript = join(tools, "smtp_relay.py");
export const trustedCaWrapper = join(tools, "with-trusted-ca.sh");
const systemBundle = "/etc/ssl/certs/ca-certificates.crt";
const python = "/usr/bin/python3";

// Whether this process may make the namespace the wrapper needs.
export function namespacesWork() {
  const probe = spawnSync("unshare", ["-m", "mount", "--bind", systemBundle, systemBundle], {
    stdio: "ignore",
  });
  return probe.status === 0;
}

// For a test's `skip` option: false where the relay tests can run, else the reason to skip them.
// In CI they must run, so there it throws instead.
export function relaySkipReason() {
  if (namespacesWork()) return false;
  if (runningInCi()) throw new Error("unshare -m is not permitted: in CI the relay tests must run");
  return "unshare -m is not permitted here";
}

// The CA, a server certificate for 127.0.0.1 only, and the system bundle with the CA added, in
// `folder`: { ca, cert, key, bundle }.
export function makeRelayCertificates(folder) {
  const at = (name) => join(folder, name);
  // The fixed words of a command line, with {name} standing for the file `name` in the folder.
  const openssl = (line) =>
    execFileSync(
      "openssl",
      line.split(" ").map((word) => word.replace(/^\{(.+)\}$/, (_, name) => at(name))),
      { stdio: "pipe" },
    );
  const ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  writeFileSync(
    at("ext.cnf"),
    "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n",
  );
  openssl(
    `req -x509 ${ec} -keyout {ca.key} -out {ca.pem} -days 2 -subj /CN=Orvanta-Test-CA ` +
      "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign",
  );
  openssl(`req ${ec} -keyout {server.key} -out {server.csr} -subj /CN=127.0.0.1`);
  openssl(
    "x509 -req -in {server.csr} -CA {ca.pem} -CAkey {ca.key} -CAcreateserial -days 2 " +
      "-out {server.pem} -extfile {ext.cnf}",
  );
  writeFileSync(
    at("bundle.pem"),
    Buffer.concat([readFileSync(systemBundle), Buffer.from("\n"), readFileSync(at("ca.pem"))]),
  );
  return {
    ca: at("ca.pem"),
    cert: at("server.pem"),
    key: at("server.key"),
    bundle: at("bundle.pem"),
  };
}

// A relay on 127.0.0.1 (a free port) in `mode` (see smtp_relay.py), recording into `folder`, until
// stop(), which answers its record: { commands: [{ line, tls }], messages: [...] }. With `gated`,
// the relay holds each message until the test lets it go: `arrived(n)` resolves once the n-th
// message (from 1) is in, and `release(n)` accepts it, `refuse(n)` refuses it.
export async function startRelay({
  folder,
  certificates,
  mode = "starttls",
  user = "relay-user",
  password = "relay-Secret-9",
  gated = false,
}) {
  const ready = join(folder, "relay-ready");
  const record = join(folder, "relay-record.json");
  const gate = join(folder, "relay-gate");
  if (gated) mkdirSync(gate, { recursive: true });
  const relay = spawn(
    python,
    // prettier-ignore
    [
      relayScript, "--mode", mode, "--port", "0", "--cert", certificates.cert,
      "--key", certificates.key, "--user", user, "--password", password,
      "--record", record, "--ready", ready, ...(gated ? ["--gate", gate] : []),
    ],
    { stdio: ["pipe", "ignore", "pipe"] },
  );
  let errors = "";
  relay.stderr.on("data", (chunk) => (errors += chunk));
  const ended = new Promise((resolve) => relay.once("exit", resolve));
  const deadline = Date.now() + 30_000;
  while (!existsSync(ready)) {
    if (relay.exitCode !== null || Date.now() > deadline) {
      relay.kill();
      throw new Error(`the relay did not start: ${errors}`);
    }
    await sleep(50);
  }
  const mark = (kind, n) => writeFileSync(join(gate, `${kind}-${n}`), "");
  return {
    port: Number(readFileSync(ready, "utf8")),
    user,
    password,
    async arrived(n, ms = 60_000) {
      const until = Date.now() + ms;
      while (!existsSync(join(gate, `arrived-${n}`))) {
        if (Date.now() > until) throw new Error(`message ${n} did not reach the relay`);
        await sleep(50);
      }
    },
    release: (n) => mark("release", n),
    refuse: (n) => mark("refuse", n),
    // The relay serves until its standard input ends, then writes its record.
    async stop() {
      relay.stdin.end();
      await ended;
      return JSON.parse(readFileSync(record, "utf8"));
    },
  };
}

function onPath(name) {
  for (const folder of (process.env.PATH ?? "").split(delimiter)) {
    const candidate = join(folder, name);
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // not in this folder
    }
  }
  throw new Error(`${name} is not on PATH`);
}

// startProgram (harness.mjs) with WebKitWebDriver, and so the program, trusting `bundle`: a stand-in
// for the driver in `folder`, first on PATH while the driver starts, runs the real one through the
// wrapper. Takes startProgram's options.
export async function startTrustedProgram({ folder, bundle, ...options }) {
  const driver = onPath("WebKitWebDriver");
  const quote = (text) => `'${text.replaceAll("'", `'\\''`)}'`;
  const standIn = join(folder, "WebKitWebDriver");
  writeFileSync(
    standIn,
    `#!/bin/sh\nexec ${quote(trustedCaWrapper)} ${quote(bundle)} ${quote(driver)} "$@"\n`,
    { mode: 0o755 },
  );
  const path = process.env.PATH;
  process.env.PATH = `${folder}${delimiter}${path}`;
  try {
    return await startProgram(options);
  } finally {
    process.env.PATH = path;
  }
}
