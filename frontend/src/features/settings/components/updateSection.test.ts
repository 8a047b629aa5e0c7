import { describe, expect, it } from "vitest";
import {
  initialUpdateSection,
  updateSectionStep,
  type UpdateSectionEvent,
  type UpdateSectionState,
} from "./updateSection";

const run = (events: UpdateSectionEvent[], from = initialUpdateSection): UpdateSectionState =>
  events.reduce(updateSectionStep, from);

describe("updateSectionStep", () => {
  it.each<[string, UpdateSectionEvent[], Partial<UpdateSectionState>]>([
    ["nothing newer", [{ type: "check" }, { type: "none" }], { status: "up-to-date" }],
    [
      "an update with notes",
      [{ type: "check" }, { type: "found", version: "1.2.0", body: "Fixes" }],
      { status: "available", newVersion: "1.2.0", releaseNotes: "Fixes" },
    ],
    [
      "an update without notes",
      [{ type: "check" }, { type: "found", version: "1.2.0", body: null }],
      { status: "available", releaseNotes: "" },
    ],
    [
      "a download starts at 0 and follows the progress",
      [
        { type: "check" },
        { type: "found", version: "1.2.0" },
        { type: "download" },
        { type: "progress", percent: 67 },
      ],
      { status: "downloading", downloadProgress: 67 },
    ],
    [
      "installed",
      [
        { type: "check" },
        { type: "found", version: "1.2.0" },
        { type: "download" },
        { type: "installed" },
      ],
      { status: "ready" },
    ],
    [
      "a failed check",
      [{ type: "check" }, { type: "failed", error: "unreachable" }],
      { status: "error", updateError: "unreachable" },
    ],
    [
      "a new check after an error clears the error",
      [{ type: "check" }, { type: "failed", error: "unreachable" }, { type: "check" }],
      { status: "checking", updateError: "" },
    ],
    // Out of order: a second check while one runs, or a download nobody offered, changes nothing.
    ["check while checking", [{ type: "check" }, { type: "check" }], { status: "checking" }],
    [
      "download without an offer",
      [{ type: "download" }],
      { status: "idle", downloadProgress: null },
    ],
    [
      "check while downloading",
      [
        { type: "check" },
        { type: "found", version: "1.2.0" },
        { type: "download" },
        { type: "check" },
      ],
      { status: "downloading" },
    ],
  ])("%s", (_name, events, expected) => {
    expect(run(events)).toMatchObject(expected);
  });
});
