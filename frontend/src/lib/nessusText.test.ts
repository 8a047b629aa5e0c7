import { describe, expect, it } from "vitest";
import {
  nessusTextBlocks,
  nessusTextHtml,
  nessusTextPlain,
  type NessusTextBlock,
} from "./nessusText";

const paragraph = (text: string, joined = false): NessusTextBlock => ({
  kind: "paragraph",
  text,
  ...(joined ? { joined: true as const } : {}),
});
const list = (marker: string, ...texts: string[]): NessusTextBlock => ({
  kind: "list",
  items: texts.map((text) => ({ marker, text })),
});

// Texts of the real Nessus exports in the shared test data, as their files hold them.
const realTexts: { name: string; text: string; blocks: NessusTextBlock[] }[] = [
  {
    name: "a list under a heading line, one item wrapped by the scanner",
    text:
      "This script displays, for each tested host, information about the scan itself :\n\n" +
      " - The version of the plugin set\n - The type of plugin feed (HomeFeed or ProfessionalFeed)\n" +
      " - Whether credentialed or third-party patch management    checks are possible\n" +
      " - The number of checks done in parallel",
    blocks: [
      paragraph("This script displays, for each tested host, information about the scan itself :"),
      list(
        "-",
        "The version of the plugin set",
        "The type of plugin feed (HomeFeed or ProfessionalFeed)",
        "Whether credentialed or third-party patch management checks are possible",
        "The number of checks done in parallel",
      ),
    ],
  },
  {
    name: "a wrapped line, two spaces after a full stop, a list of asterisks",
    text:
      "Nessus found problems running commands on the target host which are used to find software " +
      "that is not managed by the operating system.\nDetails of the issues encountered are reported " +
      "by this plugin.\n\nFailure to properly execute commands can lead to scans that do not report " +
      "known vulnerabilities.  There may be little in the scan results.\n\nCommands used to find " +
      "unmanaged software installations might fail for a variety of reasons, including:\n\n" +
      "   * Inadequate scan user permissions,\n   * Failed privilege escalation,\n\n" +
      "Please address the issues reported here and redo the scan.",
    blocks: [
      paragraph(
        "Nessus found problems running commands on the target host which are used to find software " +
          "that is not managed by the operating system. Details of the issues encountered are " +
          "reported by this plugin.",
      ),
      paragraph(
        "Failure to properly execute commands can lead to scans that do not report known " +
          "vulnerabilities. There may be little in the scan results.",
      ),
      paragraph(
        "Commands used to find unmanaged software installations might fail for a variety of " +
          "reasons, including:",
      ),
      list("*", "Inadequate scan user permissions,", "Failed privilege escalation,"),
      paragraph("Please address the issues reported here and redo the scan."),
    ],
  },
  {
    name: "list lines apart by blank lines, wrapped with the indent in the middle of a sentence",
    text:
      "The server's X.509 certificate cannot be trusted. This situation can occur in three " +
      "different ways, in which the chain of trust can be broken, as stated below :\n\n" +
      "  - First, the top of the certificate chain sent by the     server might not be descended " +
      "from a known public     certificate authority.\n\n" +
      "  - Second, the certificate chain may contain a certificate     that is not valid at the " +
      "time of the scan.\n\nIf the remote host is a public host in production, any break in the " +
      "chain makes it more difficult for users to verify the authenticity.",
    blocks: [
      paragraph(
        "The server's X.509 certificate cannot be trusted. This situation can occur in three " +
          "different ways, in which the chain of trust can be broken, as stated below :",
      ),
      list(
        "-",
        "First, the top of the certificate chain sent by the server might not be descended from a " +
          "known public certificate authority.",
        "Second, the certificate chain may contain a certificate that is not valid at the time of " +
          "the scan.",
      ),
      paragraph(
        "If the remote host is a public host in production, any break in the chain makes it more " +
          "difficult for users to verify the authenticity.",
      ),
    ],
  },
  {
    name: "indented names, each a paragraph of its own",
    text:
      "This includes:\n\n  diffie-hellman-group-exchange-sha1\n\n  gss-gex-sha1-*\n\n" +
      "Note that this plugin only checks for the options of the SSH server.",
    blocks: [
      paragraph("This includes:"),
      paragraph("diffie-hellman-group-exchange-sha1"),
      paragraph("gss-gex-sha1-*"),
      paragraph("Note that this plugin only checks for the options of the SSH server."),
    ],
  },
  {
    name: "a paragraph wrapped at 70 columns with line breaks",
    text:
      "The remote host contains a file named 'robots.txt' that is intended to\nprevent web " +
      "'robots' from visiting certain directories in a web site for\nmaintenance or indexing " +
      "purposes.  A malicious user may also be able to\nuse the contents of this file to learn of " +
      "sensitive documents or\ndirectories on the affected site and either retrieve them directly " +
      "or\ntarget them for other attacks.",
    blocks: [
      paragraph(
        "The remote host contains a file named 'robots.txt' that is intended to prevent web " +
          "'robots' from visiting certain directories in a web site for maintenance or indexing " +
          "purposes. A malicious user may also be able to use the contents of this file to learn of " +
          "sensitive documents or directories on the affected site and either retrieve them " +
          "directly or target them for other attacks.",
      ),
    ],
  },
  {
    name: "a solution that is a list",
    text: "- Increase checks_read_timeout and/or reduce max_checks\n\n- Disable any IPS during the Nessus scan",
    blocks: [
      list(
        "-",
        "Increase checks_read_timeout and/or reduce max_checks",
        "Disable any IPS during the Nessus scan",
      ),
    ],
  },
];

describe("Nessus texts", () => {
  it.each(realTexts)("lays out $name as written", ({ text, blocks }) => {
    expect(nessusTextBlocks(text)).toEqual(blocks);
  });

  it("joins a wrapped line to its paragraph and an indented one under a list line to its item", () => {
    expect(
      nessusTextBlocks(
        "Steps:\r\n1. Upgrade the\r\n   package.\r\n2) Restart\n\n   An indented paragraph\n-5 °C is no list",
      ),
    ).toEqual([
      paragraph("Steps:"),
      {
        kind: "list",
        joined: true,
        items: [
          { marker: "1.", text: "Upgrade the package." },
          { marker: "2)", text: "Restart" },
        ],
      },
      paragraph("An indented paragraph -5 °C is no list"),
    ]);
    expect(nessusTextBlocks("  \n\n")).toEqual([]);
  });

  it("writes HTML with every text escaped and plain text with the markers", () => {
    const text = "Use <b> & 'quotes':\n - one\n - two  <i>\n\n3. three\nLast line";
    expect(nessusTextHtml(text)).toBe(
      '<p style="margin:0 0 8px">Use &lt;b&gt; &amp; &#039;quotes&#039;:</p>' +
        '<ul style="margin:0 0 8px;padding-left:20px"><li>one</li><li>two &lt;i&gt;</li></ul>' +
        '<ol start="3" style="margin:0 0 8px;padding-left:24px"><li>three</li></ol>' +
        '<p style="margin:0 0 8px">Last line</p>',
    );
    expect(nessusTextPlain(text)).toBe(
      "Use <b> & 'quotes':\n  - one\n  - two <i>\n\n  3. three\nLast line",
    );
  });
});
