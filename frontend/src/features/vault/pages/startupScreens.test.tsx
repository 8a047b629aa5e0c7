import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../../../testing/fakeBridge";
import { BackupCodeScreen } from "./BackupCodeScreen";
import { SetupPasswordScreen } from "./SetupPasswordScreen";
import { UnlockScreen } from "./UnlockScreen";

const type = (label: string, value: string) =>
  fireEvent.change(screen.getByLabelText(label), { target: { value } });

describe("SetupPasswordScreen", () => {
  it("holds the button back until the password is long enough and confirmed", () => {
    render(<SetupPasswordScreen onComplete={() => undefined} />);
    const button = screen.getByRole("button", { name: "Set Password" });
    type("Master Password", "abcdefg");
    expect(screen.getByText("Must be at least 8 characters")).toBeInTheDocument();
    expect(button).toBeDisabled();
    type("Master Password", "abcdefgh");
    expect(screen.queryByText("Must be at least 8 characters")).toBeNull();
    expect(screen.getByText("Weak")).toBeInTheDocument();
    expect(button).toBeDisabled();
    expect(screen.queryByText("Passwords do not match")).toBeNull();
    type("Confirm Password", "abcdefghi");
    expect(screen.getByText("Passwords do not match")).toBeInTheDocument();
    type("Confirm Password", "abcdefgh");
    expect(screen.queryByText("Passwords do not match")).toBeNull();
    expect(button).toBeEnabled();
  });

  it("submits with Enter in the confirmation and hands on the backup code", async () => {
    const bridge = installFakeBridge({ create_bootstrap: () => "ORVA-AAAA-BBBB-CCCC-DDDD-EEEE" });
    const onComplete = vi.fn();
    render(<SetupPasswordScreen onComplete={onComplete} />);
    type("Master Password", " Secret pass1 ");
    type("Confirm Password", " Secret pass1 ");
    fireEvent.keyDown(screen.getByLabelText("Confirm Password"), { key: "Enter" });
    expect(await screen.findByText("Encrypting...")).toBeInTheDocument();
    await waitFor(() => expect(onComplete).toHaveBeenCalledWith("ORVA-AAAA-BBBB-CCCC-DDDD-EEEE"));
    expect(bridge.calls).toEqual([
      { command: "create_bootstrap", args: { masterPassword: " Secret pass1 " } },
    ]);
  });

  it.each([
    [
      "a text rejection as it came",
      "Failed to write bootstrap file: disk full",
      "Failed to write bootstrap file: disk full",
    ],
    [
      "a fixed sentence otherwise",
      new Error("boom"),
      "Failed to create encryption keys. Please try again.",
    ],
  ])("shows %s", async (_case, rejection, shown) => {
    installFakeBridge({
      create_bootstrap: () => {
        throw rejection;
      },
    });
    render(<SetupPasswordScreen onComplete={() => undefined} />);
    type("Master Password", "abcdefgh");
    type("Confirm Password", "abcdefgh");
    fireEvent.click(screen.getByRole("button", { name: "Set Password" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(shown);
    expect(screen.getByLabelText("Master Password")).toHaveValue("abcdefgh");
    expect(screen.getByRole("button", { name: "Set Password" })).toBeEnabled();
  });

  it("shows and hides the password with the eye button", () => {
    render(<SetupPasswordScreen onComplete={() => undefined} />);
    const field = screen.getByLabelText("Master Password");
    expect(field).toHaveAttribute("type", "password");
    fireEvent.click(screen.getAllByRole("button", { name: "Show password" })[0]);
    expect(field).toHaveAttribute("type", "text");
    expect(screen.getByRole("button", { name: "Hide password" })).toBeInTheDocument();
  });
});

describe("BackupCodeScreen", () => {
  afterEach(() => vi.useRealTimers());

  it("continues only once the checkbox is ticked", () => {
    const onComplete = vi.fn();
    render(<BackupCodeScreen backupCode="ORVA-AAAA-BBBB-CCCC-DDDD-EEEE" onComplete={onComplete} />);
    expect(screen.getByTestId("backup-code")).toHaveTextContent("ORVA-AAAA-BBBB-CCCC-DDDD-EEEE");
    const button = screen.getByRole("button", { name: "Continue" });
    expect(button).toBeDisabled();
    fireEvent.click(screen.getByLabelText("I have saved my backup code in a safe place"));
    fireEvent.click(button);
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  it("shows Copied! for two seconds after the last copy", async () => {
    vi.useFakeTimers();
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    render(
      <BackupCodeScreen backupCode="ORVA-AAAA-BBBB-CCCC-DDDD-EEEE" onComplete={() => undefined} />,
    );
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copy" })));
    expect(writeText).toHaveBeenCalledWith("ORVA-AAAA-BBBB-CCCC-DDDD-EEEE");
    expect(screen.getByRole("button", { name: "Copied!" })).toBeInTheDocument();
    await act(async () => vi.advanceTimersByTime(1500));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copied!" })));
    await act(async () => vi.advanceTimersByTime(1500));
    expect(screen.getByRole("button", { name: "Copied!" })).toBeInTheDocument();
    await act(async () => vi.advanceTimersByTime(500));
    expect(screen.getByRole("button", { name: "Copy" })).toBeInTheDocument();
  });

  it("asks for a manual copy when the clipboard refuses", async () => {
    const writeText = vi.fn().mockRejectedValue(new Error("denied"));
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    render(
      <BackupCodeScreen backupCode="ORVA-AAAA-BBBB-CCCC-DDDD-EEEE" onComplete={() => undefined} />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Copy" }));
    expect(
      await screen.findByText(
        "Could not copy automatically. Please select the code above and copy it manually (Ctrl+C).",
      ),
    ).toBeInTheDocument();
    expect(window.getSelection()?.toString()).toBe("ORVA-AAAA-BBBB-CCCC-DDDD-EEEE");
  });
});

describe("UnlockScreen", () => {
  it("shows its own sentence for a refused password and keeps the entry", async () => {
    installFakeBridge({
      unlock_with_password: () => {
        throw "Decryption failed — wrong password or corrupted data: aead::Error";
      },
    });
    render(<UnlockScreen onComplete={() => undefined} />);
    type("Master Password", "wrong");
    fireEvent.click(screen.getByRole("button", { name: "Unlock" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Incorrect password. Please try again.",
    );
    expect(screen.getByLabelText("Master Password")).toHaveValue("wrong");
  });

  it("unlocks with the password exactly as typed", async () => {
    const bridge = installFakeBridge({ unlock_with_password: () => null });
    const onComplete = vi.fn();
    render(<UnlockScreen onComplete={onComplete} />);
    type("Master Password", " pw ");
    fireEvent.keyDown(screen.getByLabelText("Master Password"), { key: "Enter" });
    await waitFor(() => expect(onComplete).toHaveBeenCalled());
    expect(bridge.calls[0]).toEqual({
      command: "unlock_with_password",
      args: { masterPassword: " pw " },
    });
  });

  it("does nothing for an entry of blanks although the button is enabled", async () => {
    const bridge = installFakeBridge({ unlock_with_password: () => null });
    render(<UnlockScreen onComplete={() => undefined} />);
    type("Master Password", "   ");
    const button = screen.getByRole("button", { name: "Unlock" });
    expect(button).toBeEnabled();
    fireEvent.click(button);
    await Promise.resolve();
    expect(bridge.calls).toEqual([]);
  });

  it("upper-cases the backup code, sends it untrimmed and refuses with its own sentence", async () => {
    const bridge = installFakeBridge({
      unlock_with_backup_code: () => {
        throw "Decryption failed";
      },
    });
    render(<UnlockScreen onComplete={() => undefined} />);
    fireEvent.click(screen.getByRole("button", { name: "Forgot password? Use backup code" }));
    expect(screen.getByText("Enter your backup code to unlock your data.")).toBeInTheDocument();
    type("Backup Code", "orva-abcd-efgh-ijkl-mnop-qrst ");
    expect(screen.getByLabelText("Backup Code")).toHaveValue("ORVA-ABCD-EFGH-IJKL-MNOP-QRST ");
    fireEvent.click(screen.getByRole("button", { name: "Unlock with Backup Code" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Invalid backup code. Please check and try again.",
    );
    expect(bridge.calls[0].args).toEqual({ backupCode: "ORVA-ABCD-EFGH-IJKL-MNOP-QRST " });

    fireEvent.click(screen.getByRole("button", { name: "Back to password" }));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByLabelText("Master Password")).toHaveValue("");
    fireEvent.click(screen.getByRole("button", { name: "Forgot password? Use backup code" }));
    expect(screen.getByLabelText("Backup Code")).toHaveValue("");
  });
});
