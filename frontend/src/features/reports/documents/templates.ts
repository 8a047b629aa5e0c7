// The report templates: the template type alone selects and shapes the document.

import type { ReportFinding } from "../../../lib/records";
import {
  includedFindings,
  scanNamesOf,
  wrapReportDocument,
  type AnyReportData,
  type ReportOptions,
} from "./reportFrame";
import { composeCoverPage, composeExecutiveSummary, layoutReportBody } from "./reportParts";

// Cover, Executive Summary over the template's own list, then its sections, wrapped into the
// finished document under "{engagement} — {document title}".
function composeTemplateDocument(
  data: AnyReportData,
  options: ReportOptions,
  titles: { cover: string; document: string },
  list: readonly ReportFinding[],
  sections: string,
): string {
  const body = layoutReportBody(
    composeCoverPage(data.scan, options, titles.cover, scanNamesOf(data)),
    composeExecutiveSummary(data.scan, list, options, data.hosts?.length),
    sections,
  );
  return wrapReportDocument({
    title: `${data.scan.engagementName} — ${titles.document}`,
    primaryColor: options.primaryColor,
    body,
    firmName: options.firmName,
    clientName: data.scan.clientName,
    clientLogo: options.clientLogo,
    includeFirmDetails: options.includeFirmDetails,
    includeClientLogo: options.includeClientLogo,
    watermarkText: options.watermarkText,
  });
}

export function composeReport(
  _templateType: string,
  data: AnyReportData,
  options: ReportOptions,
): string {
  const title = "Vulnerability Assessment Report";
  return composeTemplateDocument(
    data,
    options,
    { cover: title, document: title },
    includedFindings(data, options),
    "",
  );
}
