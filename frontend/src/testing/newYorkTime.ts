import { afterAll } from "vitest";

// Imported first by a test file, before any module that builds its date formats on load: the dates
// of that file are then shown in New York time, west of UTC, where a day read as an instant at
// midnight UTC falls on the day before. The zone is put back for the files that follow.
const previous = process.env.TZ;
process.env.TZ = "America/New_York";

afterAll(() => {
  if (previous === undefined) delete process.env.TZ;
  else process.env.TZ = previous;
});
