import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { installFakeBridge, type FakeHandler } from "../../../testing/fakeBridge";
import { withQueries } from "../../../testing/scanRecords";
import { SmtpSettingsSection } from "./SmtpSettingsSection";

const type = (label: string, value: string) =>
  fireEvent.change(screen.getByLabelText(label), { target: { value } });

function section(stored: Record<string, string>, handlers: Record<string, FakeHandler> = {}) {
  const bridge = installFakeBridge({
    get_settings: () => JSON.stringify(stored),
    set_setting: () => null,
    test_smtp_connection: () => null,
    ...handlers,
  });
  render(withQueries(<SmtpSettingsSection />));
  return bridge;
}

const testButton = () => screen.getByRole("button", { name: "Test Connection" });

describe("SmtpSettingsSection", () => {
  it("shows the defaults for absent keys only: a stored empty port stays empty", async () => {
    section({ smtpHost: "mail.example.com", smtpPort: "", smtpEmailFormat: "plain" });
    await waitFor(() => expect(screen.getByLabelText("SMTP Host")).toHaveValue("mail.example.com"));
    expect(screen.getByLabelText("Port")).toHaveValue(null);
    expect(screen.getByRole("radio", { name: "Plain Text" })).toBeChecked();
  });

  it("shows port 587 and HTML with nothing stored, and cannot test without a host", async () => {
    section({ smtpFromName: "Team" });
    await waitFor(() => expect(screen.getByLabelText("From Name")).toHaveValue("Team"));
    expect(screen.getByLabelText("Port")).toHaveValue(587);
    expect(screen.getByRole("radio", { name: "HTML" })).toBeChecked();
    expect(testButton()).toBeDisabled();
    type("SMTP Host", " ");
    expect(testButton()).toBeEnabled();
  });

  it("stores the seven keys as typed, spaces and empty fields included", async () => {
    const bridge = section({ smtpPassword: "old" });
    await waitFor(() => expect(screen.getByLabelText("Password")).toHaveValue("old"));
    type("SMTP Host", " mail.example.com ");
    type("Password", "");
    type("From Name", "Security Team");
    fireEvent.click(screen.getByRole("radio", { name: "Plain Text" }));
    fireEvent.click(screen.getByRole("button", { name: "Save SMTP" }));
    expect(await screen.findByText("✓ SMTP settings saved")).toBeInTheDocument();
    const written = Object.fromEntries(
      bridge.calls
        .filter((c) => c.command === "set_setting")
        .map((c) => [c.args.key, c.args.value]),
    );
    expect(written).toEqual({
      smtpHost: " mail.example.com ",
      smtpPort: "587",
      smtpUsername: "",
      smtpPassword: "",
      smtpFromEmail: "",
      smtpFromName: "Security Team",
      smtpEmailFormat: "plain",
    });
  });

  it("says so when a write failed instead of staying silent", async () => {
    section(
      { smtpFromName: "Team" },
      {
        set_setting: (args) => {
          if (args.key === "smtpPassword") throw "database is locked";
          return null;
        },
      },
    );
    await waitFor(() => expect(screen.getByLabelText("From Name")).toHaveValue("Team"));
    fireEvent.click(screen.getByRole("button", { name: "Save SMTP" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("✗ database is locked");
    expect(screen.queryByText("✓ SMTP settings saved")).toBeNull();
  });

  it.each([
    ["", 587],
    ["0", 587],
    ["2525", 2525],
    ["465", 465],
  ])("tests port %j as %i with the form's credentials", async (port, expected) => {
    const bridge = section({ smtpHost: "mail.example.com" });
    await waitFor(() => expect(screen.getByLabelText("SMTP Host")).toHaveValue("mail.example.com"));
    type("Port", port);
    type("Username", "me@example.com");
    type("Password", "pw");
    fireEvent.click(testButton());
    expect(await screen.findByText("✓ Connection successful")).toBeInTheDocument();
    expect(bridge.calls).toContainEqual({
      command: "test_smtp_connection",
      args: {
        smtpHost: "mail.example.com",
        smtpPort: expected,
        smtpUsername: "me@example.com",
        smtpPassword: "pw",
      },
    });
  });

  it("refuses a port above 65535 with the sending rule's reason, without calling the relay", async () => {
    const bridge = section({ smtpHost: "mail.example.com", smtpPort: "70000" });
    await waitFor(() => expect(screen.getByLabelText("Port")).toHaveValue(70000));
    fireEvent.click(testButton());
    expect(await screen.findByRole("alert")).toHaveTextContent(/^✗ SMTP port "70000"/);
    expect(bridge.calls.map((c) => c.command)).not.toContain("test_smtp_connection");
  });

  it("shows the relay's error until the next test starts", async () => {
    let fail = true;
    section(
      { smtpHost: "mail.example.com" },
      {
        test_smtp_connection: () => {
          if (fail) throw "SMTP server does not offer STARTTLS";
          return null;
        },
      },
    );
    await waitFor(() => expect(testButton()).toBeEnabled());
    fireEvent.click(testButton());
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "✗ SMTP server does not offer STARTTLS",
    );
    type("Username", "edited");
    expect(screen.getByRole("alert")).toBeInTheDocument();
    fail = false;
    fireEvent.click(testButton());
    expect(await screen.findByText("✓ Connection successful")).toBeInTheDocument();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
