import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "../testing/fakeBridge";
import { cleanFileName, composeCsv, csvCell, exportCsv, type CsvCell } from "./csv";

describe("csvCell", () => {
  it.each<[string, CsvCell, string]>([
    ["plain text", "SSL Certificate", "SSL Certificate"],
    ["a comma", "a, b", '"a, b"'],
    ["a double quote", 'say "hi"', '"say ""hi"""'],
    ["a line feed", "one\ntwo", '"one\ntwo"'],
    ["CR LF line ends", "one\r\ntwo", '"one\r\ntwo"'],
    ["a bare carriage return", "one\rtwo", '"one\rtwo"'],
    ["leading and trailing blanks", "  padded  ", "  padded  "],
    ["a semicolon", "a;b", "a;b"],
    ["a formula", "=SUM(A1:A2)", "'=SUM(A1:A2)"],
    ["a plus lead", "+1", "'+1"],
    ["a minus lead", "-1+2", "'-1+2"],
    ["an at lead", "@cmd", "'@cmd"],
    ["a tab lead", "\tx", "'\tx"],
    ["a CR lead", "\rx", '"\'\rx"'],
    ["a formula with a comma", "=A1,B1", '"\'=A1,B1"'],
    ["an inner equals sign", "a=b", "a=b"],
    ["the empty text", "", ""],
    ["nothing", null, ""],
    ["a whole number", 10, "10"],
    ["a decimal", 7.5, "7.5"],
    ["a negative number", -1.25, "-1.25"],
  ])("writes %s", (_case, cell, expected) => {
    expect(csvCell(cell)).toBe(expected);
  });
});

describe("composeCsv", () => {
  it("joins fields with commas and rows with CR LF, with no line end after the last row", () => {
    expect(
      composeCsv(
        ["A", "B"],
        [
          ["1", "x,y"],
          [null, 2],
        ],
      ),
    ).toBe('A,B\r\n1,"x,y"\r\n,2');
  });

  it("is the header alone without rows", () => {
    expect(composeCsv(["A", "B"], [])).toBe("A,B");
  });
});

describe("cleanFileName", () => {
  it.each([
    ["findings-External.csv", "findings-External.csv"],
    ["findings-a/b.csv", "findings-a-b.csv"],
    ["findings-a\\b.csv", "findings-a-b.csv"],
    ["findings-../../etc/passwd.csv", "findings-.-.-etc-passwd.csv"],
    ["findings-v1...2.csv", "findings-v1.2.csv"],
  ])("%j becomes %j", (name, expected) => {
    expect(cleanFileName(name)).toBe(expected);
  });
});

describe("exportCsv", () => {
  let bridge: FakeBridge;
  afterEach(() => bridge.restore());

  it("asks for a path with the cleaned name and the CSV filter, then writes the document", async () => {
    bridge = installFakeBridge({
      "plugin:dialog|save": () => "/tmp/out.csv",
      write_csv_export: () => null,
    });
    await expect(exportCsv("findings-a/b.csv", ["H"], [["v"]])).resolves.toBe("/tmp/out.csv");
    expect(bridge.calls).toEqual([
      {
        command: "plugin:dialog|save",
        args: {
          options: {
            defaultPath: "findings-a-b.csv",
            filters: [{ name: "CSV", extensions: ["csv"] }],
          },
        },
      },
      { command: "write_csv_export", args: { path: "/tmp/out.csv", contents: "H\r\nv" } },
    ]);
  });

  it("writes nothing when the dialog is cancelled", async () => {
    bridge = installFakeBridge({ "plugin:dialog|save": () => null });
    await expect(exportCsv("x.csv", ["H"], [])).resolves.toBeNull();
    expect(bridge.calls.map((call) => call.command)).toEqual(["plugin:dialog|save"]);
  });

  it("rejects with the back end's text when the path is refused", async () => {
    bridge = installFakeBridge({
      "plugin:dialog|save": () => "/tmp/out.txt",
      write_csv_export: () => {
        throw "Invalid file extension";
      },
    });
    await expect(exportCsv("x.csv", ["H"], [])).rejects.toBe("Invalid file extension");
  });
});
