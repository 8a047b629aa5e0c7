import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";
import { setTransport } from "../lib/invoke";

// What a findBy or waitFor waits for comes once the fake bridge has answered and React has rendered,
// which on a busy machine can take well over the library's default second.
configure({ asyncUtilTimeout: 10_000 });

afterEach(() => {
  cleanup();
  setTransport(null);
});
