import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { ReportData } from "../../../lib/records";
import type { ReportOptions } from "./reportFrame";
import {
  engagementData,
  hostileText,
  makeFinding,
  makeHost,
  makeLink,
  reportOptions,
  singleScanData,
} from "./reportFixtures";
import { composeReport, composeVulnerabilityAgeReport } from "./templates";

const zoneBefore = process.env.TZ;
beforeAll(() => {
  // West of UTC: a date-only text read as midnight UTC would show the day before.
  process.env.TZ = "America/New_York";
});
afterAll(() => {
  process.env.TZ = zoneBefore;
});

const parse = (html: string) => new DOMParser().parseFromString(html, "text/html");
const compose = (
  type: string,
  data: ReportData = singleScanData(),
  options?: Partial<ReportOptions>,
) => parse(composeReport(type, data, reportOptions(options)));
const texts = (doc: Document | Element, selector: string) =>
  [...doc.querySelectorAll(selector)].map((element) => element.textContent);
const headings = (doc: Document) => texts(doc, ".section-heading");
const exportParams = (doc: Document) =>
  JSON.parse(doc.getElementById("orvanta-export-params")!.textContent!);
const rows = (doc: Document | Element) => doc.querySelectorAll(".report-table tbody tr").length;
const coverRows = (doc: Document) => {
  const panel = doc.querySelector(".cover-page > div")!.children[1];
  return [...panel.children[1].children].map((row) => [
    row.children[0].textContent,
    row.children[1].textContent,
  ]);
};

// Each template of the single-scan fixture: its titles, its sections and its table rows.
const templates = [
  {
    type: "vulnerability_assessment",
    cover: "Vulnerability Assessment Report",
    document: "Vulnerability Assessment Report",
    sections: ["Findings Summary", "Detailed Findings", "Appendix A — Host Inventory"],
    rows: 4 + 3,
  },
  {
    type: "executive",
    cover: "Executive Report",
    document: "Executive Report",
    sections: ["Findings Summary"],
    rows: 4,
  },
  {
    type: "vulnerabilities_table",
    cover: "Vulnerabilities Table",
    document: "Vulnerabilities Table",
    sections: ["All Vulnerabilities"],
    rows: 4,
  },
  {
    type: "remediation",
    cover: "Remediation Report",
    document: "Remediation Report",
    sections: ["Remediation Actions Required"],
    rows: 0,
  },
  {
    type: "findings_by_host",
    cover: "Findings by Host",
    document: "Findings by Host",
    sections: ["Findings by Host"],
    rows: 3 + 1,
  },
  {
    type: "host_summary_table",
    cover: "Host Summary Table",
    document: "Host Summary",
    sections: ["Host Summary"],
    rows: 2,
  },
  {
    type: "open_ports_report",
    cover: "Open Ports Report",
    document: "Open Ports Report",
    sections: ["Open Ports by Host"],
    rows: 2 + 3,
  },
  {
    type: "actionable_findings",
    cover: "Actionable Findings",
    document: "Actionable Findings",
    sections: ["Actionable Findings (Medium and Above)"],
    rows: 3,
  },
  {
    type: "highest_cvss",
    cover: "Highest CVSS Score Report",
    document: "Highest CVSS Report",
    sections: ["Findings by CVSS Score"],
    rows: 4,
  },
  {
    type: "vulnerability_age",
    cover: "Vulnerability Age Report",
    document: "Vulnerability Age Report",
    sections: ["Vulnerability Age Report"],
    rows: 4,
  },
];

describe.each(templates)("the $type template", (template) => {
  it("lays out cover, summary and sections under its titles", () => {
    const doc = compose(template.type);
    expect(doc.title).toBe(`Q1 External — ${template.document}`);
    const cover = doc.querySelector(".cover-page")!;
    expect(cover.textContent).toContain(template.cover);
    expect(cover.nextElementSibling!.getAttribute("style")).toContain("break-before:page");
    expect(headings(doc)).toEqual(["Executive Summary", ...template.sections]);
    expect(rows(doc)).toBe(template.rows);
    expect(exportParams(doc)).toEqual({
      suggestedFilename: `Q1 External — ${template.document}.pdf`,
      reportTitle: `Q1 External — ${template.document}`,
      clientName: "Acme & Sons",
      firmName: "Northwind Security",
      includeFirmDetails: true,
      clientLogo: "",
    });
  });

  it("creates no element from hostile texts and keeps the export block whole", () => {
    const doc = compose(template.type, engagementData());
    expect(doc.querySelectorAll("script")).toHaveLength(1);
    expect(doc.querySelectorAll("img, b")).toHaveLength(0);
    expect(doc.querySelectorAll("[onerror]")).toHaveLength(0);
    const params = exportParams(doc);
    expect(params.reportTitle).toBe(`${hostileText} — ${template.document}`);
    expect(params.suggestedFilename).toBe(
      `__script__img src=x onerror=_alert(1)___b_bold__b_ — ${template.document}.pdf`,
    );
    expect(doc.title).toBe(params.reportTitle);
    // The engagement's scans are named on the cover.
    expect(coverRows(doc)).toContainEqual(["Scans Included (2)", "January, March"]);
  });

  // The preview and the printer carry the fonts in; a document that fetched them would find them
  // refused by its policy and show in whatever the system has.
  it("names the report fonts and loads nothing, no font or stylesheet, from outside", () => {
    const doc = compose(template.type, singleScanData(), { watermarkText: "Draft" });
    const styles = texts(doc, "style").join("\n");
    expect(styles).toContain("font-family: 'IBM Plex Sans'");
    expect(styles).toContain("font-family: 'IBM Plex Mono'");
    expect(styles).not.toMatch(/@import|url\(/);
    expect(doc.querySelectorAll("link, [src^='http'], [style*='url(']")).toHaveLength(0);
  });

  it("leaves informational findings out when asked to", () => {
    const doc = compose(template.type, singleScanData(), { includeInfo: false });
    expect(doc.body.textContent).not.toContain("Service detection");
    expect(doc.querySelectorAll(".stat-card")).toHaveLength(4);
  });
});

describe("template selection", () => {
  it.each(["vulnerability_assessment", "", "Executive", "no such type", "__proto__", "toString"])(
    "type %j gives the vulnerability assessment",
    (type) => {
      expect(compose(type).title).toBe("Q1 External — Vulnerability Assessment Report");
    },
  );
});

describe("the cover page", () => {
  it("lists the rows its options ask for, with F4 dates", () => {
    const doc = compose("executive");
    const today = new Date().toLocaleDateString("en-GB", {
      day: "numeric",
      month: "long",
      year: "numeric",
    });
    expect(coverRows(doc)).toEqual([
      ["Organization", "Acme & Sons"],
      ["Assessment Type", "Penetration Test"],
      ["Reference", "REF-7"],
      ["Assessment Period", "1 March 2026 — 14 March 2026"],
      ["Prepared By", "Dana Field"],
      ["Report Date", today],
    ]);
    expect(doc.querySelector(".cover-page")!.textContent).toContain("Northwind Security");
  });

  it("drops the optional rows and the firm block", () => {
    const data = singleScanData();
    data.scan.startDate = null;
    const doc = compose("executive", data, {
      includeFirmDetails: false,
      includeRefNumber: false,
      includeAssessmentType: false,
      firmLogo: "data:image/png;base64,AAAA",
    });
    expect(coverRows(doc).map(([label]) => label)).toEqual([
      "Organization",
      "Prepared By",
      "Report Date",
    ]);
    const cover = doc.querySelector(".cover-page")!;
    expect(cover.textContent).not.toContain("Northwind Security");
    expect(cover.querySelector("img")).toBeNull();
  });

  it("shows the logos only when they are given and included", () => {
    const logo = "data:image/png;base64,AAAA";
    const withLogos = compose("executive", singleScanData(), { firmLogo: logo, clientLogo: logo });
    expect(withLogos.querySelectorAll(".cover-page img")).toHaveLength(2);
    expect(exportParams(withLogos).clientLogo).toBe(logo);
    const without = compose("executive", singleScanData(), {
      firmLogo: logo,
      clientLogo: logo,
      includeFirmLogo: false,
      includeClientLogo: false,
    });
    expect(without.querySelectorAll(".cover-page img")).toHaveLength(0);
    expect(exportParams(without).clientLogo).toBe("");
  });
});

describe("the Executive Summary", () => {
  const summary = (doc: Document) => doc.querySelector(".section-heading")!.parentElement!;

  it("writes the generated text and the dismissed note", () => {
    const doc = compose("executive");
    expect(summary(doc).querySelector("p")!.textContent).toBe(
      "Northwind Security was engaged to conduct a penetration test for Acme & Sons during the " +
        "period 1 March 2026 to 14 March 2026. The assessment identified 4 findings across 3 " +
        "systems, including 1 critical and 1 high severity issues requiring immediate attention.",
    );
    expect(texts(doc, ".stat-card-number")).toEqual(["1", "1", "1", "0", "1"]);
    expect(summary(doc).textContent).toContain(
      "Note: 1 finding was reviewed and dismissed during triage and is excluded from this report.",
    );
  });

  it.each([
    { dismissed: 0, note: null },
    {
      dismissed: 2,
      note: "Note: 2 findings were reviewed and dismissed during triage and are excluded from this report.",
    },
  ])("dismissed $dismissed", ({ dismissed, note }) => {
    const data = singleScanData();
    data.scan.dismissedCount = dismissed;
    const text = compose("executive", data).body.textContent!;
    if (note === null) expect(text).not.toContain("dismissed during triage");
    else expect(text).toContain(note);
  });

  it("counts only the actionable list in that template", () => {
    const doc = compose("actionable_findings");
    expect(summary(doc).textContent).toContain("identified 3 findings across 3 systems");
    expect(doc.body.textContent).toContain(
      "1 low/informational finding excluded. Use the Vulnerabilities Table template to view all findings.",
    );
  });

  it("puts a custom text in place of the paragraph only", () => {
    const doc = compose("executive", singleScanData(), { executiveSummary: "Our <view>\nhere" });
    expect(summary(doc).querySelector("p")!.textContent).toBe("Our <view>\nhere");
    expect(doc.querySelectorAll(".stat-card")).toHaveLength(5);
    expect(summary(doc).textContent).toContain("Note: 1 finding was");
  });

  it("is left out when switched off", () => {
    const doc = compose("executive", singleScanData(), { includeExecSummary: false });
    expect(headings(doc)).toEqual(["Findings Summary"]);
  });
});

describe("the finding card", () => {
  it("shows the override title, the hostile text as text and dark header text", () => {
    const doc = compose("vulnerability_assessment");
    const cards = doc.querySelectorAll(".finding-card");
    expect(cards).toHaveLength(4);
    const first = cards[0];
    expect(first.querySelector(".finding-card-title")!.textContent).toBe(
      "Remote code execution in <web> service",
    );
    expect(first.querySelector(".sev-badge")!.textContent).toBe("Critical");
    expect(texts(first, ".finding-section-label")).toEqual([
      "Description",
      "Recommendation",
      "Affected Systems",
    ]);
    expect(texts(first, ".finding-section-text")[0]).toBe(hostileText);
    // Dark text on the light tint of the header, not the stylesheet's near-white.
    expect(first.querySelector<HTMLElement>(".finding-card-title")!.style.color).toBe(
      "rgb(15, 23, 42)",
    );
    expect(first.querySelector<HTMLElement>(".finding-card-number")!.style.color).toBe(
      "rgb(153, 27, 27)",
    );
    // A finding with no texts and no links shows its meta cells only, "—" for each missing one.
    const bare = cards[2];
    expect(bare.querySelector(".finding-card-title")!.textContent).toBe("Unknown");
    expect(texts(bare, ".finding-meta-value")).toEqual(["—", "—", "—"]);
    expect(bare.querySelectorAll(".finding-section-label")).toHaveLength(0);
  });

  it("shows an empty report's messages", () => {
    const data = singleScanData();
    data.findings = [];
    data.findingHosts = {};
    expect(compose("vulnerability_assessment", data).body.textContent).toContain(
      "No findings to display.",
    );
    expect(compose("open_ports_report", data).body.textContent).toContain(
      "No port-specific findings to display.",
    );
    expect(compose("vulnerabilities_table", data).body.textContent).toContain(
      "0 findings — sorted by severity",
    );
  });
});

describe("long texts in the documents", () => {
  // A description written as paragraphs and list lines, as the scanner and consultants write it.
  const written = "Line one\nLine <two>\n\n - first item\n - second item";
  const data = (): ReportData => {
    const base = singleScanData();
    return {
      ...base,
      findings: [
        makeFinding({
          id: "f-text",
          originalSeverity: 3,
          originalDescription: written,
          originalSolution: written,
        }),
      ],
      findingHosts: {},
    };
  };

  it.each([
    ["the finding card", "vulnerability_assessment", ".finding-section-text"],
    ["the remediation card", "remediation", ".remediation-card div:last-child"],
  ])("flow as one text in %s, their line breaks not kept", (_, type, selector) => {
    const doc = parse(composeReport(type, data(), reportOptions()));
    const blocks = [...doc.querySelectorAll<HTMLElement>(selector)].filter((element) =>
      element.textContent!.startsWith("Line one"),
    );
    expect(blocks.length).toBeGreaterThan(0);
    for (const block of blocks) {
      // The text as written, escaped, with no paragraph, list or line-break markup of its own.
      expect(block.textContent).toBe(written);
      expect(block.children).toHaveLength(0);
      expect(block.style.whiteSpace).toBe("");
    }
  });
});

describe("ordered lists", () => {
  it("orders by CVSS, unscored by severity, and marks only scored top rows", () => {
    const data = singleScanData();
    data.findings = [
      makeFinding({ id: "a", originalTitle: "A", cvssScore: 9.8, originalSeverity: 4 }),
      makeFinding({ id: "b", originalTitle: "B", cvssScore: null, originalSeverity: 2 }),
      makeFinding({ id: "c", originalTitle: "C", cvssScore: 5.0, originalSeverity: 2 }),
      makeFinding({ id: "d", originalTitle: "D", cvssScore: null, originalSeverity: 4 }),
    ];
    const doc = compose("highest_cvss", data);
    const tableRows = [...doc.querySelectorAll<HTMLElement>(".report-table tbody tr")];
    expect(tableRows.map((row) => row.children[2].textContent)).toEqual(["A", "C", "D", "B"]);
    expect(tableRows.map((row) => row.style.borderLeft !== "")).toEqual([true, true, false, false]);
  });

  it("colours the age of a finding by whole days", () => {
    const now = Date.parse("2026-06-30T12:00:00Z");
    const daysAgo = (days: number) => new Date(now - days * 86_400_000).toISOString();
    const data = singleScanData();
    data.findings = [181, 180, 31, 30, -5].map((days, i) =>
      makeFinding({ id: `f${i}`, createdAt: daysAgo(days) }),
    );
    data.findings.push(makeFinding({ id: "never", createdAt: "not a time" }));
    const doc = parse(composeVulnerabilityAgeReport(data, reportOptions(), now));
    const badges = [
      ...doc.querySelectorAll<HTMLElement>(".report-table tbody td:nth-child(4) span"),
    ];
    expect(
      badges.map((badge) => [
        badge.textContent,
        /background:(#\w+)/.exec(badge.getAttribute("style")!)![1],
      ]),
    ).toEqual([
      ["181d", "#fee2e2"],
      ["180d", "#ffedd5"],
      ["31d", "#fef9c3"],
      ["30d", "#dcfce7"],
      ["0d", "#dcfce7"],
      ["Unknown", "#f1f5f9"],
    ]);
    expect(doc.body.textContent).toContain(
      "6 findings — first seen dates reflect each finding's import date",
    );
    const engagement = parse(composeVulnerabilityAgeReport(engagementData(), reportOptions(), now));
    expect(engagement.body.textContent).toContain(
      "4 findings across 2 scans — first seen dates reflect the earliest scan import date per finding",
    );
  });
});

describe("the host templates", () => {
  const hostLabels = (doc: Document) =>
    [...doc.querySelectorAll(".host-block")].map(
      (block) => block.querySelector("div[style*='font-weight:800']")!.textContent,
    );

  it("lists findings by host in text order with counts once per finding", () => {
    const doc = compose("findings_by_host");
    expect(hostLabels(doc)).toEqual(["10.0.0.10", "10.0.0.2"]);
    const blocks = doc.querySelectorAll(".host-block");
    // 10.0.0.2 is linked to the high finding on three ports: counted once.
    expect(blocks[1].textContent).toContain("High1");
    // Each host after the first starts a sheet: the break belongs to the block that follows another,
    // so no break of its own can be pushed onto a sheet past the space below a block.
    expect(blocks[0].nextElementSibling).toBe(blocks[1]);
    expect(blocks[1].nextElementSibling).toBeNull();
    expect(texts(doc, "style").join("")).toMatch(
      /\.host-block \+ \.host-block \{ break-before: page; page-break-before: always; \}/,
    );
  });

  it("sums every link in the host summary and breaks ties by critical", () => {
    const doc = compose("host_summary_table");
    const tableRows = [...doc.querySelectorAll(".report-table tbody tr")];
    expect(tableRows.map((row) => [...row.children].map((cell) => cell.textContent))).toEqual([
      ["10.0.0.10web.acme.test", "1", "1", "—", "—", "1", "3"],
      ["10.0.0.2Linux", "—", "3", "—", "—", "—", "3"],
    ]);
    expect(
      texts(compose("host_summary_table", singleScanData(), { includeInfo: false }), "th"),
    ).toEqual(["Host", "Critical", "High", "Medium", "Low", "Total"]);
  });

  it("sorts ports by number and shows hosts the host list lacks", () => {
    const data = singleScanData();
    data.findingHosts["f-med"] = [
      makeLink({ ipAddress: null, hostname: "printer", port: "general", protocol: null }),
      makeLink({ ipAddress: null, hostname: "printer", port: "9100", serviceName: null }),
    ];
    const doc = compose("open_ports_report", data);
    expect(hostLabels(doc)).toEqual(["10.0.0.10", "10.0.0.2", "printer"]);
    const ports = [...doc.querySelectorAll(".host-block")].map((block) =>
      [...block.querySelectorAll("tbody tr")].map((row) =>
        [...row.children].slice(0, 3).map((cell) => cell.textContent),
      ),
    );
    expect(ports).toEqual([
      [
        ["22", "TCP", "ssh"],
        ["8080", "TCP", "www"],
      ],
      [
        ["80", "TCP", "www"],
        ["443", "TCP", "www"],
        ["8443", "—", "—"],
      ],
      [
        ["9100", "TCP", "—"],
        ["general", "—", "www"],
      ],
    ]);
    // The findings-by-host report shows only the hosts of the host list.
    expect(hostLabels(compose("findings_by_host", data))).toEqual(["10.0.0.10", "10.0.0.2"]);
  });

  it("shares one summary row between hosts of the same name without an address", () => {
    const data = singleScanData();
    data.hosts = [
      makeHost({ ipAddress: null, hostname: "db" }),
      makeHost({ ipAddress: null, hostname: "db" }),
    ];
    data.findingHosts = { "f-high": [makeLink({ ipAddress: null, hostname: "db" })] };
    expect(rows(compose("host_summary_table", data))).toBe(1);
    expect(hostLabels(compose("findings_by_host", data))).toEqual(["db", "db"]);
  });

  it("groups the remediation report by severity, chips before the recommendation", () => {
    const doc = compose("remediation", singleScanData(), { includeInfo: false });
    const groups = [...doc.querySelectorAll(".remediation-group")];
    expect(groups.map((group) => group.firstElementChild!.textContent)).toEqual([
      "Critical1 finding",
      "High1 finding",
      "Medium1 finding",
    ]);
    const card = groups[1].querySelector(".remediation-card")!;
    expect(card.textContent).toBe(
      "HighWeak TLSAffected Systems10.0.0.2:44310.0.0.2:8010.0.0.2:844310.0.0.10RecommendationDisable TLS 1.0.",
    );
    // The groups follow one another down the sheets, with no break of their own.
    expect(groups[0].nextElementSibling).toBe(groups[1]);
    expect(groups[1].nextElementSibling).toBe(groups[2]);
    expect(texts(doc, "style").join("")).not.toMatch(/remediation-group[^{]*\{[^}]*break/);
  });
});

describe("where a large print may begin a part", () => {
  const data = () => {
    const scan = singleScanData();
    // A second critical finding, so that one severity group holds two cards.
    scan.findings.push(
      makeFinding({ id: "f-crit-2", pluginName: "Second critical", originalSeverity: 4 }),
    );
    return scan;
  };
  const marked = (doc: Document, selector: string) =>
    [...doc.querySelectorAll(selector)].map((element) => element.hasAttribute("data-part-start"));

  // Every card or block after the first of its run; the first goes with the heading before it.
  it.each([
    ["vulnerability_assessment", ".finding-card", [false, true, true, true, true]],
    ["remediation", ".remediation-group", [false, true, true, true]],
    ["remediation", ".remediation-card", [false, true, false, false, false]],
    ["findings_by_host", ".host-block", [false, true]],
    ["open_ports_report", ".host-block", [false, true]],
  ])("%s marks each %s after the first", (type, selector, expected) => {
    expect(marked(compose(type, data()), selector)).toEqual(expected);
  });

  it.each(["executive", "vulnerabilities_table", "host_summary_table", "actionable_findings"])(
    "%s marks nothing and prints whole",
    (type) => {
      expect(compose(type, data()).querySelector("[data-part-start]")).toBeNull();
    },
  );
});
