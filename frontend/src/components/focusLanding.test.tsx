import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { DialogFrame } from "./DialogFrame";
import { FocusScope } from "./FocusScope";

// A form in a dialog or on a page, driven from outside: busy (its controls disabled), failed (an
// alert shown), or on its second step (its content replaced).
type FormState = "idle" | "busy" | "failed" | "step";

function Form({ state }: { state: FormState }) {
  const busy = state === "busy";
  if (state === "step")
    return (
      <div>
        <p>Second step</p>
        <input aria-label="Engagement" />
        <button data-primary="">Continue</button>
      </div>
    );
  return (
    <>
      {state === "failed" && <div role="alert">Incorrect password.</div>}
      <input aria-label="Password" defaultValue="wrong" disabled={busy} />
      <button disabled={busy}>Save</button>
    </>
  );
}

function Owner({ state, inDialog }: { state: FormState; inDialog: boolean }) {
  return inDialog ? (
    <DialogFrame aria-label="Form" onEscape={() => undefined}>
      <button aria-label="Close">×</button>
      <Form state={state} />
    </DialogFrame>
  ) : (
    <>
      <button>Sidebar</button>
      <FocusScope>
        <Form state={state} />
      </FocusScope>
    </>
  );
}

// Waits for the DOM's change to be seen (the landing runs once the change is drawn).
const settled = () => act(() => Promise.resolve());

describe("the focus lands where the user goes on", () => {
  // The Save pressed, the form busy, then: a failure, or the next step.
  it.each([
    ["a dialog", true, "failed", "Password"],
    ["a dialog", true, "step", "Engagement"],
    ["a page's form", false, "failed", "Password"],
    ["a page's form", false, "step", "Engagement"],
  ] as const)("in %s (%s), after a busy Save ending %s: on %s", async (_, inDialog, end, field) => {
    const { rerender } = render(<Owner state="idle" inDialog={inDialog} />);
    screen.getByRole("button", { name: "Save" }).focus();
    rerender(<Owner state="busy" inDialog={inDialog} />);
    // The disabled button lets the focus fall out (the browser does so; jsdom does not).
    (document.activeElement as HTMLElement).blur();
    await settled();
    rerender(<Owner state={end} inDialog={inDialog} />);
    await waitFor(() => expect(screen.getByRole("textbox", { name: field })).toHaveFocus());
    const landed = screen.getByRole("textbox", { name: field }) as HTMLInputElement;
    // A field to correct has its text selected, so that the next word replaces it.
    if (end === "failed")
      expect([landed.selectionStart, landed.selectionEnd]).toEqual([0, landed.value.length]);
  });

  it("in a dialog, holds the focus on the panel while nothing is there to go on, never on ×", async () => {
    let loaded = () => undefined as void;
    function Picker() {
      const [step, setStep] = useState<"clients" | "loading" | "engagements">("clients");
      loaded = () => setStep("engagements");
      const entries =
        step === "clients" ? ["Initech", "Umbrella"] : step === "engagements" ? ["Audit"] : [];
      return (
        <DialogFrame aria-label="Open Findings" onEscape={() => undefined}>
          <button aria-label="Close">×</button>
          {entries.map((name, index) => (
            <button
              key={name}
              data-autofocus={index === 0 || undefined}
              onClick={() => setStep("loading")}
            >
              {name}
            </button>
          ))}
        </DialogFrame>
      );
    }
    render(<Picker />);
    const first = screen.getByRole("button", { name: "Initech" });
    expect(first).toHaveFocus();
    fireEvent.click(first);
    await settled();
    expect(screen.getByRole("dialog")).toHaveFocus();
    act(() => loaded());
    await waitFor(() => expect(screen.getByRole("button", { name: "Audit" })).toHaveFocus());
  });

  it("gives the focus back to what opened a dialog when the opener had lost it", async () => {
    function Page() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <select aria-label="Assignee" onChange={() => setOpen(true)}>
            <option>Unassigned</option>
            <option>+ Add Assignee</option>
          </select>
          {open && (
            <DialogFrame aria-label="Add Assignee" onEscape={() => setOpen(false)}>
              <input aria-label="Name" />
            </DialogFrame>
          )}
        </>
      );
    }
    render(<Page />);
    const select = screen.getByRole("combobox", { name: "Assignee" });
    select.focus();
    // A native list that closes may leave the focus on the page's body before the dialog opens.
    select.blur();
    fireEvent.change(select, { target: { value: "+ Add Assignee" } });
    expect(screen.getByRole("textbox", { name: "Name" })).toHaveFocus();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(select).toHaveFocus();
  });

  // A key pressed with the focus outside the dialog: a character goes on to the field it lands in
  // (its default action, the typing, is left to happen there); any other key only brings it back.
  it.each([
    ["K", false],
    ["Tab", true],
    ["Enter", true],
  ])("a key %s pressed outside the dialog lands in its field (prevented: %s)", (key, prevented) => {
    render(<Owner state="idle" inDialog />);
    (document.activeElement as HTMLElement).blur();
    const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
    document.body.dispatchEvent(event);
    expect(screen.getByRole("textbox", { name: "Password" })).toHaveFocus();
    expect(event.defaultPrevented).toBe(prevented);
  });
});
