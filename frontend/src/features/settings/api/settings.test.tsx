import type { QueryClient } from "@tanstack/react-query";
import { renderHook, waitFor } from "@testing-library/react";
import type { ReactElement, ReactNode } from "react";
import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../../../testing/fakeBridge";
import { testQueryClient, withQueries } from "../../../testing/scanRecords";
import { expectSettingsReadNamed } from "../../../testing/settingsRead";
import { rememberComparisonViewMode, rememberScansViewMode } from "../../scans/api/scans";
import { SmtpSettingsSection } from "../components/SmtpSettingsSection";
import { FirmSettingsPage } from "../pages/FirmSettingsPage";
import { rememberSetting, setSetting, useSettings } from "./settings";
import { saveSmtpSettings } from "./smtp";

const smtpForm = {
  smtpHost: "mail.example.com",
  smtpPort: "465",
  smtpUsername: "",
  smtpPassword: "",
  smtpFromEmail: "",
  smtpFromName: "",
  smtpEmailFormat: "html",
};

// A screen that shows the settings while one of them is written must not be left with, nor leave
// behind for the next screen, the copy from before the write.
describe("a settings write", () => {
  it.each<[string, (client: QueryClient) => unknown, Record<string, string>]>([
    ["setSetting", (c) => setSetting(c, "firmName", "Orvanta"), { firmName: "Orvanta" }],
    [
      "rememberSetting",
      (c) => rememberSetting(c, "includeInfo", "false"),
      { includeInfo: "false" },
    ],
    ["the scans layout", (c) => rememberScansViewMode(c, "list"), { scansViewMode: "list" }],
    [
      "the comparison layout",
      (c) => rememberComparisonViewMode(c, "card"),
      { comparisonViewMode: "card" },
    ],
    ["the SMTP form", (c) => saveSmtpSettings(c, smtpForm), smtpForm],
  ])("through %s reads the settings again", async (_, write, written) => {
    const stored: Record<string, unknown> = { firmName: "Old" };
    installFakeBridge({
      get_settings: () => JSON.stringify(stored),
      set_setting: ({ key, value }) => {
        stored[key as string] = value;
        return null;
      },
    });
    const client = testQueryClient();
    const wrapper = ({ children }: { children: ReactNode }) => withQueries(children, client);
    const { result } = renderHook(() => useSettings(), { wrapper });
    await waitFor(() => expect(result.current.data).toEqual({ firmName: "Old" }));
    await write(client);
    await waitFor(() => expect(result.current.data).toEqual({ firmName: "Old", ...written }));
  });
});

// A settings answer that is not JSON fails under the name of the screen that read it.
describe("the settings read of a screen", () => {
  it.each<[string, string, ReactElement]>([
    ["the firm page", "firm settings", <FirmSettingsPage />],
    ["the SMTP form", "email settings", <SmtpSettingsSection />],
  ])("of %s names %j", (_, what, screen) => expectSettingsReadNamed(screen, what));
});
