import { describe, expect, it } from "vitest";
import {
  buildTriageEmailHtml,
  buildTriageEmailSubject,
  buildTriageEmailText,
  type TriageEmailContext,
  type TriageEmailFinding,
} from "./triageEmail";

// Goldens: `npx vitest run -u` rewrites them; read the difference before committing it.

const awkward: TriageEmailFinding = {
  id: "f1",
  title: `TLS <1.2> & "weak" ciphers`,
  severity: 3,
  priority: "high",
  triageNotes: "Seen on the <edge> & VPN",
  riskNote: "Accepted until Q4 — O'Brien",
  affectedHostCount: 3,
  assigneeName: "Dana <Ops>",
  assigneeEmail: "dana@client.example",
  description: "Line one\nLine <two>",
  solution: "Disable TLS 1.0 & 1.1",
  pluginOutput: "Cipher: RC4-MD5\n  <weak>",
  affectedHosts: [
    { hostname: "web<1>.example", ipAddress: "10.0.0.5", port: "443", protocol: "tcp" },
    { hostname: null, ipAddress: "10.0.0.6", port: "0", protocol: "" },
    { hostname: null, ipAddress: null, port: null, protocol: "udp" },
  ],
};

const bare: TriageEmailFinding = {
  id: "f2",
  title: "Odd severity",
  severity: 7,
  priority: "whenever",
  triageNotes: null,
  riskNote: null,
  affectedHostCount: 0,
  assigneeName: null,
  assigneeEmail: null,
  description: "",
  solution: null,
  pluginOutput: null,
  affectedHosts: [],
};

const context: TriageEmailContext = {
  firmName: "Smith & Co",
  clientName: "Acme <Corp>",
  engagementName: "Q3 Pentest",
  scanName: "External",
};

describe("buildTriageEmailSubject", () => {
  it.each([
    [null, "Vulnerability Notification: Title"],
    ["", "Vulnerability Notification: Title"],
    ["   ", "Vulnerability Notification: Title"],
    ["[ACME]", "[ACME]: Title"],
    ["ACME:", "ACME: Title"],
    ["  ACME:  ", "ACME: Title"],
    ["ACME -   ", "ACME - Title"],
    ["ACME  —  ", "ACME  — Title"],
    ["ACME", "ACME: Title"],
  ])("prefix %j gives %j", (prefix, subject) => {
    expect(buildTriageEmailSubject(prefix, "Title")).toBe(subject);
  });
});

describe("the notification e-mail", () => {
  it.each([
    ["one finding", [awkward], context],
    [
      "two findings, one of an unknown severity, no client name",
      [bare, awkward],
      { ...context, clientName: "", scanName: "" },
    ],
  ])("matches its goldens: %s", async (name, findings, ctx) => {
    const file = name.split(",")[0].replaceAll(" ", "-");
    await expect(buildTriageEmailHtml(findings, ctx)).toMatchFileSnapshot(
      `__golden__/${file}.html.golden`,
    );
    await expect(buildTriageEmailText(findings, ctx)).toMatchFileSnapshot(
      `__golden__/${file}.txt.golden`,
    );
  });

  it("escapes data in the HTML only", () => {
    const html = buildTriageEmailHtml([awkward], context);
    const text = buildTriageEmailText([awkward], context);
    expect(html).toContain("TLS &lt;1.2&gt; &amp; &quot;weak&quot; ciphers");
    expect(html).toContain("O&#039;Brien");
    expect(html).not.toMatch(/<(edge|weak|two|Corp|Ops)>|web<1>/);
    expect(text).toContain(`TLS <1.2> & "weak" ciphers`);
    expect(text).toContain("Accepted until Q4 — O'Brien");
    expect(text).not.toContain("&amp;");
  });

  it("sends a long word as stored and a control character as a space", () => {
    const url = "https://advisories.example/security/2026/CVE-2026-123456-remote-code-execution";
    const finding = { ...awkward, solution: `See ${url}`, triageNotes: "bell\u0007here" };
    const html = buildTriageEmailHtml([finding], context);
    expect(html).toContain(url);
    expect(html).not.toContain("<wbr>");
    expect(html).toContain("bell here");
  });

  it("keeps the line breaks and spacing of every multi-line text in both parts", () => {
    const written = "Line one\nLine two\n\n - an item   wrapped\n   by the scanner";
    const finding = { ...awkward, description: written, solution: written, triageNotes: written };
    const text = buildTriageEmailText([finding], context);
    for (const heading of ["DESCRIPTION", "RECOMMENDATION", "TRIAGE NOTES"])
      expect(text, heading).toContain(`${heading}\n${"─".repeat(20)}\n${written}\n`);
    const html = new DOMParser().parseFromString(
      buildTriageEmailHtml([finding], context),
      "text/html",
    );
    const blocks = [...html.querySelectorAll<HTMLElement>("div")].filter(
      (div) => div.textContent === written && div.children.length === 0,
    );
    // Description and recommendation: white space preserved and wrapped; the notes flow.
    expect(blocks.map((div) => div.style.whiteSpace)).toEqual(["pre-wrap", "pre-wrap", ""]);
  });

  it("starts values in column 13 of the head and 17 of a finding", () => {
    const lines = buildTriageEmailText([awkward], context).split("\n");
    const valueColumn = (label: string) => {
      const line = lines.find((l) => l.startsWith(label))!;
      return line.length - line.slice(label.length).trimStart().length + 1;
    };
    for (const label of ["Client:", "Engagement:", "Scan:", "From:"])
      expect(valueColumn(label), label).toBe(13);
    for (const label of ["Severity:", "Priority:", "Assigned To:", "Affected Hosts:"])
      expect(valueColumn(label), label).toBe(17);
  });

  it("hides port 0 and an empty protocol, and names a host without name or address Unknown", () => {
    const text = buildTriageEmailText([awkward], context).split("\n");
    expect(text).toContain("  web<1>.example:443 (tcp)");
    expect(text).toContain("  10.0.0.6");
    expect(text).toContain("  Unknown (udp)");
    const html = buildTriageEmailHtml([awkward], context);
    expect(html).toMatch(/10\.0\.0\.6<\/td><td[^>]*>—<\/td><td[^>]*>—<\/td>/);
    expect(html).not.toMatch(/>0<\/td>/);
  });

  it("draws severity 7 as Informational, counts it in no chip and calls it Unknown in the text", () => {
    const html = buildTriageEmailHtml([bare], context);
    expect(html).toContain(">Informational</span>");
    expect(html).not.toMatch(/>\d+ (Critical|High|Medium|Low|Informational)</);
    expect(buildTriageEmailText([bare], context)).toContain("Severity:       Unknown");
  });
});
