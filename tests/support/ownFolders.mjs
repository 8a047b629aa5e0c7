// Folders of a test process's own, as the C++ tests' main makes them: one folder, made fresh, which is
// the process's temporary folder ($TMPDIR) and holds its home ($HOME, with the desktop's per-user
// folders, the program's data folder among them, inside) and its runtime folder ($XDG_RUNTIME_DIR).
// Whatever the tests and the programs they start make without naming a folder lands there, never in
// the user's own files, the shared /tmp or another test run's folder.
//
// The end-to-end harness enters them as it is loaded; Vitest runs this as its global setup, before its
// workers start (they take the environment from here), and the function answered as its teardown.

import { chmodSync, existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { isAbsolute, join } from "node:path";

const replaced = [
  "TMPDIR",
  "HOME",
  "XDG_DATA_HOME",
  "XDG_CONFIG_HOME",
  "XDG_CACHE_HOME",
  "XDG_STATE_HOME",
  "XDG_RUNTIME_DIR",
  "XAUTHORITY",
  "WAYLAND_DISPLAY",
];

// Enters the folders (in process.env, which the programs started afterwards inherit) and answers the
// function that leaves them: the environment as it was, and the folder removed with all in it.
export default function enterOwnFolders() {
  const before = Object.fromEntries(
    replaced.map((name) => [name, process.env[name]]),
  );
  // The name is short: the browser that prints PDFs keeps a socket in a folder made in $TMPDIR. Others
  // may pass through it but not list it, as through the system's temporary folder.
  const folder = mkdtempSync(join(tmpdir(), "orvanta-"));
  chmodSync(folder, 0o711);
  const home = join(folder, "home");
  const runtime = join(folder, "run");
  mkdirSync(home, { mode: 0o700 });
  mkdirSync(runtime, { mode: 0o700 });

  // What the desktop's display needs from the folders being replaced, kept by absolute path.
  const {
    HOME: oldHome,
    XDG_RUNTIME_DIR: oldRuntime,
    WAYLAND_DISPLAY: wayland,
  } = before;
  if (
    before.XAUTHORITY === undefined &&
    oldHome &&
    existsSync(join(oldHome, ".Xauthority"))
  )
    process.env.XAUTHORITY = join(oldHome, ".Xauthority");
  if (wayland && !isAbsolute(wayland) && oldRuntime)
    process.env.WAYLAND_DISPLAY = join(oldRuntime, wayland);
  Object.assign(process.env, {
    TMPDIR: folder,
    HOME: home,
    XDG_DATA_HOME: join(home, ".local", "share"),
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_STATE_HOME: join(home, ".local", "state"),
    XDG_RUNTIME_DIR: runtime,
  });

  return function leaveOwnFolders() {
    for (const [name, value] of Object.entries(before)) {
      if (value === undefined) delete process.env[name];
      else process.env[name] = value;
    }
    rmSync(folder, { recursive: true, force: true });
  };
}
