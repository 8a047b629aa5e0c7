import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { PageKey } from "../stores/navigationStore";
import { records, withQueries } from "../testing/scanRecords";
import { navigation, navKeyOf, renderPage, screenOf, screens, type Screen } from "./screens";

describe("the screen registry", () => {
  it("lights only entries that exist", () => {
    for (const [key, entry] of Object.entries(screens as Record<string, Screen>)) {
      if (entry.navUnder === undefined) continue;
      expect(screenOf(entry.navUnder)?.nav, `${key} lights ${entry.navUnder}`).toBeDefined();
    }
  });

  it("lists the sidebar sections with their entries in order", () => {
    expect(
      navigation().map((section) => [section.caption, section.entries.map((e) => e.entry.label)]),
    ).toEqual([
      ["Workspace", ["Dashboard", "Clients"]],
      ["Vulnerabilities", ["All Findings", "Triage", "Email Queue", "Finding Library"]],
      ["Reporting", ["Generate Report", "Report Library", "Report History"]],
      ["System", ["Firm", "Configuration"]],
    ]);
    expect(navKeyOf("engagement")).toBe("home");
    expect(navKeyOf("finding-detail")).toBeUndefined();
  });

  it.each(["no-such-page", "constructor", "toString"])(
    "shows the clients screen for the unknown key %j",
    (page) => {
      expect(screenOf(page)).toBeUndefined();
      expect(navKeyOf(page)).toBeUndefined();
      const bridge = records({ get_clients: () => "[]" });
      render(withQueries(renderPage({ page: page as PageKey })));
      expect(screen.getByRole("heading", { name: "Clients" })).toBeInTheDocument();
      bridge.restore();
    },
  );
});
