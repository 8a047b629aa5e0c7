#!/usr/bin/python3
"""A mail relay for the SMTP tests, on 127.0.0.1 with the certificate it is given.

Modes:
  starttls      STARTTLS required, then AUTH (checks --user and --password)
  implicit      TLS from the first byte, then AUTH
  no-starttls   no STARTTLS offered (AUTH is then never offered either)
  no-auth       STARTTLS, but no AUTH offered; mail would be accepted without a login
  noop-5xx      as starttls, and NOOP is answered with 550
  quit-5xx      as starttls, and QUIT is answered with 554
  stray-2xx     as starttls, and DATA is answered with 354 and at once a 250 nobody asked for; a
                message is then refused with 554
  long-reply    as starttls, and a message is accepted with a 250 whose first line is 2 MB long
  cram-md5      as starttls, but AUTH offers only CRAM-MD5 and XOAUTH2
  close-at-STEP as starttls, and the relay closes the connection on receiving STEP: mail, rcpt, data
                (the DATA command) or message (the line that ends the message), without answering
  refuse-STEP   as starttls, and STEP (mail, rcpt or message) is answered with a 5xx

With --gate FOLDER the relay holds the reply to each message (numbered from 1 in the order they
arrive, whatever the mode) until a test lets it go: it writes "arrived-N" into the folder, then waits
for "release-N" (the message is accepted) or "refuse-N" (it is refused with 554).

It records every command line it received (message lines left out) with whether TLS was up at the
time, and every message with its envelope, its raw text and what Python's email parser reads from it.
The record is written as JSON to --record when the relay stops.

Either --ready FILE: serve, write the port to FILE, stop when standard input ends; or a command after
"--": serve, run the command (standard input and output passed through), stop when it ends and exit
with its status.
"""

import argparse
import asyncio
import email
import email.policy
import json
import os
import socket
import ssl
import subprocess
import sys
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

record = {"commands": [], "messages": []}


class RecordingSMTP(SMTP):
    async def _handle_client(self):
        reader = self._reader
        read_line = reader.readuntil
        in_data = False

        async def recording(*args, **kwargs):
            nonlocal in_data
            line = await read_line(*args, **kwargs)
            text = line.rstrip(b"\r\n").decode("latin-1")
            step = ("message" if text == "." else None) if in_data else text.split(" ")[0].split(":")[0].lower()
            if self.event_handler.mode == "close-at-" + str(step):
                self.transport.close()
                raise ConnectionResetError("closed by the test")
            if in_data:
                in_data = text != "."
            else:
                tls = self.transport is not None and self.transport.get_extra_info("sslcontext") is not None
                record["commands"].append({"line": text, "tls": tls})
                in_data = text.upper() == "DATA"
            return line

        reader.readuntil = recording
        await super()._handle_client()

    async def push(self, status):
        mode = self.event_handler.mode
        if isinstance(status, bytes):
            status = status.decode("ascii")
        if mode == "stray-2xx" and status.startswith("354"):
            status += "\r\n250 2.0.0 OK"
        elif mode == "long-reply" and status.startswith("250 2.0.0 Message accepted"):
            status = "250-" + "x" * (2 * 1024 * 1024) + "\r\n250 2.0.0 Message accepted"
        await super().push(status)


class Handler:
    def __init__(self, mode, gate=None):
        self.mode = mode
        self.gate = gate
        self.arrived = 0

    # With a gate: whether the test accepts the message that has just arrived.
    async def let_through(self):
        if not self.gate:
            return True
        self.arrived += 1
        name = os.path.join(self.gate, "%s-" + str(self.arrived))
        with open(name % "arrived", "w"):
            pass
        while True:
            if os.path.exists(name % "release"):
                return True
            if os.path.exists(name % "refuse"):
                return False
            await asyncio.sleep(0.05)

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if self.mode == "no-auth":
            responses = [r for r in responses if not r[4:].upper().startswith("AUTH")]
            responses[-1] = "250 " + responses[-1][4:]
        if self.mode == "cram-md5":
            responses = [r[:4] + "AUTH CRAM-MD5 XOAUTH2" if r[4:].upper().startswith("AUTH") else r
                         for r in responses]
        return responses

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if self.mode == "refuse-mail":
            return "550 5.7.1 Sender not allowed"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.mode == "refuse-rcpt":
            return "550 5.1.1 No such mailbox"
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 OK"

    async def handle_NOOP(self, server, session, envelope, arg):
        return "550 5.5.1 NOOP is not wanted here" if self.mode == "noop-5xx" else "250 OK"

    async def handle_QUIT(self, server, session, envelope):
        return "554 5.0.0 QUIT went wrong" if self.mode == "quit-5xx" else "221 Bye"

    async def handle_DATA(self, server, session, envelope):
        if not await self.let_through():
            return "554 5.7.1 Refused by the test"
        if self.mode in ("stray-2xx", "refuse-message"):
            return "554 5.6.0 Message refused"
        raw = envelope.original_content
        message = email.message_from_bytes(raw, policy=email.policy.default)
        parts = []
        for part in message.iter_parts() if message.is_multipart() else []:
            parts.append({
                "content_type": part.get_content_type(),
                "charset": part.get_content_charset(),
                "transfer_encoding": part.get("Content-Transfer-Encoding"),
                "content": part.get_content(),
            })
        record["messages"].append({
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "raw": raw.decode("latin-1"),
            "header_names": list(message.keys()),
            "from": str(message["From"]),
            "from_addresses": [[a.display_name, a.addr_spec] for a in message["From"].addresses],
            "to": str(message["To"]),
            "to_addresses": [[a.display_name, a.addr_spec] for a in message["To"].addresses],
            "subject": str(message["Subject"]),
            "content_type": message.get_content_type(),
            "parts": parts,
            "defects": [type(d).__name__ for d in message.defects] +
                       [type(d).__name__ for p in message.walk() for d in p.defects],
        })
        return "250 2.0.0 Message accepted"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class RecordingController(Controller):
    def factory(self):
        return RecordingSMTP(self.handler, **self.SMTP_kwargs)


def main():
    warnings.simplefilter("ignore")
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", required=True,
                        choices=["starttls", "implicit", "no-starttls", "no-auth", "noop-5xx", "quit-5xx",
                                 "stray-2xx", "long-reply", "cram-md5", "close-at-mail", "close-at-rcpt",
                                 "close-at-data", "close-at-message", "refuse-mail", "refuse-rcpt",
                                 "refuse-message"])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--record", required=True)
    parser.add_argument("--ready")
    parser.add_argument("--gate")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    command = options.command[1:] if options.command[:1] == ["--"] else options.command

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(options.cert, options.key)

    def authenticator(server, session, envelope, mechanism, data):
        ok = (isinstance(data, LoginPassword) and data.login == options.user.encode() and
              data.password == options.password.encode())
        return AuthResult(success=ok, handled=False)

    kwargs = {"authenticator": authenticator, "auth_require_tls": True, "auth_required": True}
    if options.mode == "implicit":
        # aiosmtpd counts only STARTTLS as TLS for AUTH; here the whole connection is TLS.
        kwargs["ssl_context"] = context
        kwargs["auth_require_tls"] = False
    elif options.mode != "no-starttls":
        kwargs["tls_context"] = context
        kwargs["require_starttls"] = True
    if options.mode == "no-auth":
        kwargs["auth_required"] = False
    port = options.port or free_port()
    controller = RecordingController(Handler(options.mode, options.gate), hostname="127.0.0.1", port=port,
                                     **kwargs)
    controller.start()
    status = 0
    try:
        if command:
            status = subprocess.call(command)
        else:
            with open(options.ready + ".part", "w") as ready:
                ready.write(str(port))
            os.rename(options.ready + ".part", options.ready)
            sys.stdin.read()
    finally:
        controller.stop()
        with open(options.record, "w") as out:
            json.dump(record, out)
    sys.exit(status)


if __name__ == "__main__":
    main()
