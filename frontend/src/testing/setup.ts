import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";
import { setTransport } from "../lib/invoke";

afterEach(() => {
  cleanup();
  setTransport(null);
});
