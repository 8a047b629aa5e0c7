// @vitest-environment node
// Composing a large report in the page: 1,000 findings with plugin texts of real length, six links
// each over 200 hosts, through every template. Target: under 1 s for the heaviest.
//   cd frontend && npx vitest bench --run src/features/reports/documents/composeReport.bench.ts

import { bench, describe } from "vitest";
import { largeReportData, reportOptions } from "./reportFixtures";
import { composeReport, reportTemplateTypes } from "./templates";

const data = largeReportData(1000, 200);
const options = reportOptions({ watermarkText: "Draft" });

describe("composeReport, 1,000 findings", () => {
  for (const type of reportTemplateTypes)
    bench(type, () => {
      composeReport(type, data, options);
    });
});
