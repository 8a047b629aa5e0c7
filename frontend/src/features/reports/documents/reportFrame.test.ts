import { afterEach, describe, expect, it } from "vitest";
import { makeLink } from "./reportFixtures";
import {
  affectedHostsText,
  cvssBadge,
  escapeHtml,
  escapeHtmlAttribute,
  exportParamsBlock,
  formatReportDate,
  hostChips,
  reportSeverityLabel,
  suggestedPdfFilename,
  wrapReportDocument,
  type WrapOptions,
} from "./reportFrame";

const parse = (html: string) => new DOMParser().parseFromString(html, "text/html");
const zoneBefore = process.env.TZ;

describe("escapeHtml", () => {
  it.each([
    [
      `<a href="x">Tom & 'Jerry'</a>`,
      "&lt;a href=&quot;x&quot;&gt;Tom &amp; &#039;Jerry&#039;&lt;/a&gt;",
    ],
    ["&lt;", "&amp;lt;"],
    [null, ""],
    [undefined, ""],
    [9.5, "9.5"],
    // A control character is a space, a line or paragraph separator a break; the tab and the line
    // feed stay for the white space to handle.
    ["a\u0000b\u0001c\u0007d\u001Be\u007Ff\u009Bg\u000Bh\u000Ci", "a b c d e f g h i"],
    ["one\u2028two\u2029three\u0085four", "one<br>two<br>three<br>four"],
    ["tab\tand\nline", "tab\tand\nline"],
    // A word of up to 24 characters stays whole; a longer one may break after every 8, never inside
    // an entity or a character, nor before a combining mark.
    ["h".repeat(24), "h".repeat(24)],
    ["h".repeat(25), "h".repeat(8) + "<wbr>" + "h".repeat(8) + "<wbr>" + "h".repeat(8) + "<wbr>h"],
    [
      "a".repeat(20) + "&" + "b".repeat(20),
      "a".repeat(8) +
        "<wbr>" +
        "a".repeat(8) +
        "<wbr>aaaa&amp;bbb<wbr>" +
        "b".repeat(8) +
        "<wbr>" +
        "b".repeat(8) +
        "<wbr>b",
    ],
    ["😀".repeat(41), ("😀".repeat(8) + "<wbr>").repeat(5) + "😀"],
  ])("%s", (input, escaped) => {
    expect(escapeHtml(input)).toBe(escaped);
  });

  it("puts no break before a combining mark or beside a joiner", () => {
    const escaped = escapeHtml("x" + "e\u0301".repeat(30) + "\u{1F469}\u200D\u{1F4BB}".repeat(10));
    expect(escaped).toContain("<wbr>");
    expect(escaped).not.toMatch(/<wbr>(\u0301|\u200D)|\u200D<wbr>/u);
    expect(escaped.replaceAll("<wbr>", "")).toBe(
      "x" + "e\u0301".repeat(30) + "\u{1F469}\u200D\u{1F4BB}".repeat(10),
    );
  });

  it("keeps an attribute's value free of markup", () => {
    expect(escapeHtmlAttribute(`"x"\u2028<y>\u0007${"z".repeat(60)}`)).toBe(
      `&quot;x&quot; &lt;y&gt; ${"z".repeat(60)}`,
    );
  });
});

describe("formatReportDate", () => {
  afterEach(() => {
    process.env.TZ = zoneBefore;
  });

  it.each([
    // A date-only text is that calendar day in every zone, east and west of UTC.
    { zone: "America/New_York", text: "2026-03-05", shown: "5 March 2026" },
    { zone: "Asia/Tokyo", text: "2026-03-05", shown: "5 March 2026" },
    { zone: "America/New_York", text: "2026-01-01", shown: "1 January 2026" },
    // An instant shows as the local day it falls on.
    { zone: "America/New_York", text: "2026-03-01T02:00:00Z", shown: "28 February 2026" },
    { zone: "Asia/Tokyo", text: "2026-02-28T20:00:00Z", shown: "1 March 2026" },
    { zone: "America/New_York", text: "soon", shown: "soon" },
    { zone: "America/New_York", text: "2026-02-31", shown: "2026-02-31" },
    { zone: "America/New_York", text: "", shown: "—" },
    { zone: "America/New_York", text: null, shown: "—" },
  ])("$text in $zone shows $shown", ({ zone, text, shown }) => {
    process.env.TZ = zone;
    expect(formatReportDate(text)).toBe(shown);
  });
});

describe("badges and host texts", () => {
  it("names every severity and an unknown one", () => {
    expect([4, 3, 2, 1, 0, 5, -1, 2.5].map(reportSeverityLabel)).toEqual([
      "Critical",
      "High",
      "Medium",
      "Low",
      "Informational",
      "Unknown",
      "Unknown",
      "Unknown",
    ]);
  });

  it.each([
    [9.0, "cvss-badge", "9.0"],
    [7, "cvss-badge", "7.0"],
    [3.95, "cvss-badge", "4.0"],
    [null, "", "—"],
  ])("CVSS %s", (score, className, text) => {
    const badge = parse(cvssBadge(score)).body.firstElementChild!;
    expect(badge.className).toBe(className);
    expect(badge.textContent).toBe(text);
  });

  it("shows 99 chips and counts the rest; a port of 0 or none shows the bare host", () => {
    const links = Array.from({ length: 100 }, (_, i) => makeLink({ ipAddress: `10.0.1.${i}` }));
    const chips = [...parse(hostChips(links)).querySelectorAll(".host-chip")].map(
      (chip) => chip.textContent,
    );
    expect(chips).toHaveLength(100);
    expect(chips[0]).toBe("10.0.1.0:443");
    expect(chips[99]).toBe("+1 more");

    const bare = [
      makeLink({ port: "0" }),
      makeLink({ port: "" }),
      makeLink({ port: null, ipAddress: null, hostname: "<h>" }),
      makeLink({ ipAddress: null, port: null }),
    ];
    expect(
      [...parse(hostChips(bare)).querySelectorAll(".host-chip")].map((c) => c.textContent),
    ).toEqual(["10.0.0.2", "10.0.0.2", "<h>", "?"]);
  });

  it.each([
    [[], ""],
    [["a", "b", "c"], "a, b, c"],
    // A host linked on several ports is named once per link, and counted so in "more".
    [["a", "a", "a", "a"], "a, a, a +1 more"],
    [["a", "b", "a", "c", "b", "d"], "a, b, a +3 more"],
  ])("affected hosts of %j", (names, text) => {
    expect(affectedHostsText(names.map((name) => makeLink({ ipAddress: name })))).toBe(text);
  });
});

describe("the export-parameters block", () => {
  it("keeps its element whole and gives the values back unchanged", () => {
    const hostile = `</script><script>alert(1)</script> & \u2028 "x"`;
    const params = {
      suggestedFilename: "a.pdf",
      reportTitle: hostile,
      clientName: hostile,
      firmName: "",
      includeFirmDetails: false,
      clientLogo: "",
    };
    const block = exportParamsBlock(params);
    const opening = '<script type="application/json" id="orvanta-export-params">';
    expect(block.startsWith(opening) && block.endsWith("</script>")).toBe(true);
    expect(block.slice(opening.length, -"</script>".length)).not.toMatch(/[<>&\u2028\u2029]/);
    const doc = parse(`<body>${block}</body>`);
    expect(doc.querySelectorAll("script")).toHaveLength(1);
    const text = doc.getElementById("orvanta-export-params")!.textContent!;
    expect(JSON.parse(text)).toEqual(params);
    expect(Object.keys(JSON.parse(text))).toEqual(Object.keys(params));
  });

  it.each([
    ['Acme — Q1: <a>/b\\c|d?e*f"g', "Acme — Q1_ _a__b_c_d_e_f_g.pdf"],
    ["Plain - title", "Plain - title.pdf"],
  ])("file name of %s", (title, name) => {
    expect(suggestedPdfFilename(title)).toBe(name);
  });
});

describe("wrapReportDocument", () => {
  const wrap = (overrides: Partial<WrapOptions> = {}) =>
    parse(
      wrapReportDocument({
        title: "Q1 — Executive Report",
        primaryColor: "#1d4ed8",
        body: "<p id='body'>body</p>",
        firmName: "Firm",
        clientName: "Client <x>",
        clientLogo: "data:image/png;base64,AAAA",
        includeFirmDetails: true,
        includeClientLogo: true,
        watermarkText: null,
        ...overrides,
      }),
    );
  const params = (doc: Document) =>
    JSON.parse(doc.getElementById("orvanta-export-params")!.textContent!);

  it.each([
    { includeClientLogo: true, clientLogo: "data:image/png;base64,AAAA", logo: true },
    { includeClientLogo: false, clientLogo: "data:image/png;base64,AAAA", logo: false },
    { includeClientLogo: true, clientLogo: null, logo: false },
  ])("client logo $clientLogo, included $includeClientLogo", ({ logo, ...overrides }) => {
    {
      const doc = wrap(overrides);
      const header = doc.querySelectorAll("body > .no-print")[1];
      expect(header.querySelector("img") !== null).toBe(logo);
      expect(header.textContent).toBe(
        logo ? "Q1 — Executive Report" : "Q1 — Executive ReportClient <x>",
      );
      expect(params(doc).clientLogo).toBe(logo ? "data:image/png;base64,AAAA" : "");
    }
  });

  it("writes the export parameters and the running-header spans", () => {
    const doc = wrap({ includeFirmDetails: false, firmName: null });
    expect(params(doc)).toEqual({
      suggestedFilename: "Q1 — Executive Report.pdf",
      reportTitle: "Q1 — Executive Report",
      clientName: "Client <x>",
      firmName: "",
      includeFirmDetails: false,
      clientLogo: "data:image/png;base64,AAAA",
    });
    const spans = [...doc.querySelectorAll("span[style*='string-set']")];
    expect(
      spans.map((span) => [
        span.getAttribute("style")!.match(/string-set:([\w-]+)/)![1],
        span.textContent,
      ]),
    ).toEqual([
      ["report-title", "Q1 — Executive Report"],
      ["client-name", "Client <x>"],
      ["firm-name", ""],
    ]);
    expect(doc.title).toBe("Q1 — Executive Report");
    expect(doc.getElementById("body")).not.toBeNull();
  });

  it("writes the watermark only when there is a text", () => {
    const marked = wrap({ watermarkText: "draft <b>" });
    expect(marked.querySelector(".orvanta-watermark span")!.textContent).toBe("draft <b>");
    expect(marked.querySelector("style")!.textContent).toMatch(/text-transform: uppercase/);
    for (const watermarkText of [null, ""]) {
      const plain = wrap({ watermarkText });
      expect(plain.querySelector(".orvanta-watermark")).toBeNull();
      expect(plain.querySelector("style")!.textContent).not.toContain("orvanta-watermark");
    }
  });

  it("uses a primary colour only when it is written like one", () => {
    const style = (primaryColor: string) =>
      wrap({ primaryColor }).querySelector("style")!.textContent!;
    expect(style("rgb(10, 20, 30)")).toContain("border-left: 3px solid rgb(10, 20, 30)");
    const hostile = style("red; } body { visibility: hidden; } .x {");
    expect(hostile).toContain("border-left: 3px solid #1d4ed8");
    expect(hostile).not.toContain("visibility");
  });
});
