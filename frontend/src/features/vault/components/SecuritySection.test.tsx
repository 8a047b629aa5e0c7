import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeHandler } from "../../../testing/fakeBridge";
import { canChangePassword } from "./ChangePasswordForm";
import { SecuritySection } from "./SecuritySection";

const type = (label: string, value: string) =>
  fireEvent.change(screen.getByLabelText(label), { target: { value } });

function openChange(handlers: Record<string, FakeHandler> = {}) {
  const bridge = installFakeBridge(handlers);
  render(<SecuritySection />);
  fireEvent.click(screen.getByRole("button", { name: "Change" }));
  return bridge;
}

describe("canChangePassword", () => {
  it.each([
    ["all given and matching", "old", "abcdefgh", "abcdefgh", true],
    ["no current password", "", "abcdefgh", "abcdefgh", false],
    ["seven characters", "old", "abcdefg", "abcdefg", false],
    ["confirmation differs in case only", "old", "abcdefgh", "ABCDEFGH", false],
    ["confirmation empty", "old", "abcdefgh", "", false],
    // Eight UTF-16 code units: two characters outside the basic plane count twice each.
    ["code units, not characters", "old", "😀😀abcd", "😀😀abcd", true],
  ])("%s", (_name, current, next, confirmation, expected) => {
    expect(canChangePassword(current, next, confirmation)).toBe(expected);
  });
});

describe("ChangePasswordForm", () => {
  afterEach(() => vi.useRealTimers());

  it("focuses the current password, warns while typing and keeps Save off until the rules hold", () => {
    openChange();
    expect(screen.getByLabelText("Current Password")).toHaveFocus();
    const save = screen.getByRole("button", { name: "Save" });
    type("Current Password", "old secret");
    type("New Password", "abcdefg");
    expect(screen.getByText("Must be at least 8 characters")).toBeInTheDocument();
    type("New Password", "abcdefgh");
    expect(screen.queryByText("Must be at least 8 characters")).toBeNull();
    expect(screen.getByText("Weak")).toBeInTheDocument();
    type("Confirm New Password", "abcdefgH");
    expect(screen.getByText("Passwords do not match")).toBeInTheDocument();
    expect(save).toBeDisabled();
    type("Confirm New Password", "abcdefgh");
    expect(save).toBeEnabled();
  });

  it("sends both passwords as typed, confirms and closes itself after two seconds", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const bridge = openChange({ change_master_password: () => null });
    type("Current Password", " old ");
    type("New Password", "new password ");
    type("Confirm New Password", "new password ");
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(await screen.findByText("Password changed successfully.")).toBeInTheDocument();
    expect(bridge.calls).toEqual([
      {
        command: "change_master_password",
        args: { currentPassword: " old ", newPassword: "new password " },
      },
    ]);
    await act(() => vi.advanceTimersByTimeAsync(1900));
    expect(screen.getByText("Password changed successfully.")).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(screen.queryByText("Password changed successfully.")).toBeNull();
    expect(screen.getByRole("button", { name: "Change" })).toBeInTheDocument();
  });

  it.each([
    ["the vault's text", "Decryption failed — wrong password or corrupted data: aead::Error"],
    ["a fixed sentence for an empty rejection", ""],
  ])("shows %s and keeps the fields", async (_name, rejection) => {
    openChange({
      change_master_password: () => {
        throw rejection;
      },
    });
    type("Current Password", "wrong");
    type("New Password", "abcdefgh");
    type("Confirm New Password", "abcdefgh");
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      rejection || "Failed to change password.",
    );
    expect(screen.getByLabelText("Current Password")).toHaveValue("wrong");
    expect(screen.getByRole("button", { name: "Save" })).toBeEnabled();
  });
});

describe("SecuritySection", () => {
  it("opens one form at a time and forgets what was typed when it closes", () => {
    openChange();
    type("Current Password", "typed");
    fireEvent.click(screen.getByRole("button", { name: "View" }));
    expect(screen.queryByLabelText("Current Password")).toBeNull();
    expect(screen.getByLabelText("Confirm Password")).toHaveFocus();
    fireEvent.click(screen.getByRole("button", { name: "Change" }));
    expect(screen.queryByLabelText("Confirm Password")).toBeNull();
    expect(screen.getByLabelText("Current Password")).toHaveValue("");
  });
});

describe("BackupCodePanel", () => {
  const code = "ORVA-AB12-CD34-EF56-GH78-IJ90";

  function openPanel(handlers: Record<string, FakeHandler>) {
    const bridge = installFakeBridge(handlers);
    render(<SecuritySection />);
    fireEvent.click(screen.getByRole("button", { name: "View" }));
    return bridge;
  }

  it("needs more than spaces, sends the password untrimmed on Enter and shows the code", async () => {
    const bridge = openPanel({ get_backup_code: () => code });
    const reveal = screen.getByRole("button", { name: "Reveal Backup Code" });
    type("Confirm Password", "   ");
    expect(reveal).toBeDisabled();
    fireEvent.keyDown(screen.getByLabelText("Confirm Password"), { key: "Enter" });
    expect(bridge.calls).toEqual([]);
    type("Confirm Password", "secret ");
    fireEvent.keyDown(screen.getByLabelText("Confirm Password"), { key: "Enter" });
    expect(await screen.findByTestId("backup-code")).toHaveTextContent(code);
    expect(bridge.calls).toEqual([{ command: "get_backup_code", args: { password: "secret " } }]);
    expect(
      screen.getByText(
        "Store this in a safe place. Without it, a forgotten password means permanent data loss.",
      ),
    ).toBeInTheDocument();

    // Done forgets the code: the next View asks again.
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    fireEvent.click(screen.getByRole("button", { name: "View" }));
    expect(screen.queryByTestId("backup-code")).toBeNull();
    expect(screen.getByLabelText("Confirm Password")).toHaveValue("");
  });

  it("shows a wrong password's text and lets the user try again", async () => {
    openPanel({
      get_backup_code: () => {
        throw "Decryption failed — wrong password or corrupted data: aead::Error";
      },
    });
    type("Confirm Password", "wrong");
    fireEvent.click(screen.getByRole("button", { name: "Reveal Backup Code" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Decryption failed");
    expect(screen.getByRole("button", { name: "Reveal Backup Code" })).toBeEnabled();
    expect(screen.getByLabelText("Confirm Password")).toHaveValue("wrong");
  });
});
