import type { ReactElement } from "react";
import { describe, it } from "vitest";
import { expectSettingsReadNamed } from "../../../testing/settingsRead";
import { SmtpSettingsSection } from "../components/SmtpSettingsSection";
import { FirmSettingsPage } from "../pages/FirmSettingsPage";

// A settings answer that is not JSON fails under the name of the screen that read it.
describe("the settings read of a screen", () => {
  it.each<[string, ReactElement, string]>([
    ["the firm page", <FirmSettingsPage />, "firm settings"],
    ["the SMTP form", <SmtpSettingsSection />, "email settings"],
  ])("of %s names %j", (_, screen, what) => expectSettingsReadNamed(screen, what));
});
