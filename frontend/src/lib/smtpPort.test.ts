import { describe, expect, it } from "vitest";
import { parseSmtpPort } from "./smtpPort";

describe("parseSmtpPort", () => {
  it.each([
    [null, 587],
    [undefined, 587],
    ["", 587],
    ["   ", 587],
    ["0", 587],
    ["000", 587],
    ["465", 465],
    ["25", 25],
    [" 2525 ", 2525],
    ["0587", 587],
    ["65535", 65535],
  ])("reads %j as port %d", (text, port) => {
    expect(parseSmtpPort(text)).toBe(port);
  });

  it.each(["abc", "25abc", "2.5", "-25", "+25", "1e3", "65536", "99999999999999999999", "0x1f"])(
    "refuses %j with a reason naming it",
    (text) => {
      expect(parseSmtpPort(text)).toEqual({
        error: `SMTP port "${text}" is not a number from 1 to 65535`,
      });
    },
  );
});
