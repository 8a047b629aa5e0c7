import { render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../testing/fakeBridge";
import { App } from "./App";
import { installSkeletonStyle, skeletonStyleId } from "./skeletonStyle";

describe("App", () => {
  it("mounts the frame and signals the back end once that the page is ready", async () => {
    const bridge = installFakeBridge({ signal_app_ready: () => null });
    render(<App />);
    expect(screen.getByRole("heading", { name: "OrvantaReport" })).toBeInTheDocument();
    await waitFor(() => expect(bridge.calls).toEqual([{ command: "signal_app_ready", args: {} }]));
  });

  it("stays up when the ready signal is refused", async () => {
    const bridge = installFakeBridge({
      signal_app_ready: () => {
        throw "Command signal_app_ready not allowed by ACL";
      },
    });
    render(<App />);
    await waitFor(() => expect(bridge.calls).toHaveLength(1));
    expect(screen.getByRole("heading", { name: "OrvantaReport" })).toBeInTheDocument();
  });
});

describe("installSkeletonStyle", () => {
  it("adds the shimmer keyframes once", () => {
    installSkeletonStyle(document);
    installSkeletonStyle(document);
    const styles = document.querySelectorAll(`#${skeletonStyleId}`);
    expect(styles).toHaveLength(1);
    expect(styles[0].textContent).toContain("@keyframes orvantaShimmer");
    expect(styles[0].textContent).toContain("-600px");
  });
});
