// A reporter for node's test runner that writes one JSON line per skipped test or suite: its file,
// name and reason. The test script adds it beside the usual reporter and counts the skips from it.

export default async function* skipReporter(source) {
  for await (const event of source) {
    if (event.type !== "test:pass" && event.type !== "test:fail") continue;
    const { file, name, skip } = event.data;
    if (skip === undefined || skip === false) continue;
    yield `${JSON.stringify({ file, name, reason: skip === true ? "" : String(skip) })}\n`;
  }
}
