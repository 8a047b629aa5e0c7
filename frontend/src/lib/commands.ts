import { invoke as transportInvoke } from "./invoke";
import {
  classificationMarkingRecord,
  clientContactRecord,
  clientRecord,
  customFindingResultRecord,
  dashboardStatsRecord,
  emailQueueItemRecord,
  engagementRecord,
  engagementReportDataRecord,
  engagementSummaryRecord,
  type FieldSpec,
  findingDetailRecord,
  findingSummaryRecord,
  libraryFindingRecord,
  listOf,
  parsedNessusScanRecord,
  reportDataRecord,
  reportHistoryEntryRecord,
  reportHistoryStatsRecord,
  reportTemplateRecord,
  scanComparisonRecord,
  scanRecord,
  settingsRecord,
  severityLevelRecord,
  triageFindingRecord,
  triageHistoryEntryRecord,
  validationResultRecord,
  type ValueOf,
} from "./records";

// The argument kinds of the back end's decoder, as `orvanta-invoke --list` names them. "secret" is a
// password or code (a string on the page), "port" a whole number from 0 to 65535, "strings" an array
// of strings. A "?" suffix marks an optional argument: the page may leave it out or send null.
export type ArgumentKind = "string" | "secret" | "bool" | "integer" | "port" | "strings";
export type ArgumentSpec = ArgumentKind | `${ArgumentKind}?`;

// What a command answers: nothing, a bool, a count, a plain text (an id, a code, a path) or a JSON
// document serialised to text.
export type ResultKind = "null" | "bool" | "count" | "text" | "json";

interface ArgumentValues {
  string: string;
  secret: string;
  bool: boolean;
  integer: number;
  port: number;
  strings: string[];
}

interface ResultValues {
  null: null;
  bool: boolean;
  count: number;
  text: string;
  json: string;
}

// A JSON result with the record that the page reads out of it, declared in records.ts; the record's
// type is derived from that declaration.
declare const recordType: unique symbol;
export interface JsonResult<T> {
  readonly kind: "json";
  readonly record: FieldSpec;
  readonly [recordType]?: T;
}

export function json<const S extends FieldSpec>(record: S): JsonResult<ValueOf<S>> {
  return { kind: "json", record };
}

type ResultSpec = Exclude<ResultKind, "json"> | JsonResult<unknown>;

export interface CommandSpec {
  // Keys in the back end's parameter order; an object keeps the order in which they are written.
  readonly args: Readonly<Record<string, ArgumentSpec>>;
  readonly result: ResultSpec;
}

function command<const A extends Record<string, ArgumentSpec>, const R extends ResultSpec>(spec: {
  args: A;
  result: R;
}): { args: A; result: R } {
  return spec;
}

// The texts of a library entry, as create_library_finding takes them and update_library_finding after
// the id.
const libraryEntryArgs = {
  title: "string",
  severity: "integer",
  category: "string?",
  description: "string?",
  recommendation: "string?",
  refs: "string?",
  triagePriority: "string?",
} as const;

// Every back-end command the page may call, declared once: its camelCase argument keys in parameter
// order with their kinds, and its result (for a JSON answer, the record of records.ts it holds). The
// call types below are derived from this table, and commands.test.ts holds it against the back end's
// own tables (`orvanta-invoke --list`, and `--records` for the records).
export const commands = {
  // app
  signal_app_ready: command({ args: {}, result: "null" }),
  log_frontend_event: command({ args: { level: "string", message: "string" }, result: "null" }),

  // settings
  get_settings: command({ args: {}, result: json(settingsRecord) }),
  set_setting: command({ args: { key: "string", value: "string" }, result: "null" }),
  get_debug_mode: command({ args: {}, result: "bool" }),
  set_debug_mode: command({ args: { enabled: "bool" }, result: "null" }),

  // exports
  write_csv_export: command({ args: { path: "string", contents: "string" }, result: "null" }),
  export_logs: command({ args: {}, result: "text" }),

  // vault
  check_bootstrap_exists: command({ args: {}, result: "bool" }),
  create_bootstrap: command({ args: { masterPassword: "secret" }, result: "text" }),
  unlock_with_password: command({ args: { masterPassword: "secret" }, result: "null" }),
  unlock_with_backup_code: command({ args: { backupCode: "secret" }, result: "null" }),
  change_master_password: command({
    args: { currentPassword: "secret", newPassword: "secret" },
    result: "null",
  }),
  get_backup_code: command({ args: { password: "secret" }, result: "text" }),

  // clients
  get_clients: command({ args: {}, result: json(listOf(clientRecord)) }),
  create_client: command({
    args: {
      name: "string",
      shortName: "string?",
      contactName: "string?",
      contactEmail: "string?",
      industry: "string?",
      notes: "string?",
      ticketSystemEmail: "string?",
    },
    result: "text",
  }),
  update_client: command({
    args: {
      id: "string",
      name: "string",
      shortName: "string?",
      contactName: "string?",
      contactEmail: "string?",
      industry: "string?",
      notes: "string?",
      ticketSystemEmail: "string?",
      emailSubjectPrefix: "string?",
    },
    result: json(clientRecord),
  }),
  delete_client: command({ args: { id: "string" }, result: "null" }),
  save_client_logo: command({
    args: { clientId: "string", logoBase64: "string" },
    result: json(clientRecord),
  }),
  remove_client_logo: command({ args: { clientId: "string" }, result: json(clientRecord) }),
  get_client_contacts: command({
    args: { clientId: "string" },
    result: json(listOf(clientContactRecord)),
  }),
  create_client_contact: command({
    args: {
      clientId: "string",
      name: "string",
      email: "string?",
      role: "string?",
      phone: "string?",
    },
    result: json(clientContactRecord),
  }),
  update_client_contact: command({
    args: { id: "string", name: "string", email: "string?", role: "string?", phone: "string?" },
    result: json(clientContactRecord),
  }),
  delete_client_contact: command({ args: { id: "string" }, result: "null" }),
  get_severity_levels: command({ args: {}, result: json(listOf(severityLevelRecord)) }),
  get_classification_markings: command({
    args: {},
    result: json(listOf(classificationMarkingRecord)),
  }),

  // engagements
  get_engagements: command({
    args: { clientId: "string" },
    result: json(listOf(engagementRecord)),
  }),
  create_engagement: command({
    args: {
      clientId: "string",
      name: "string",
      engagementType: "string?",
      referenceNumber: "string?",
      startDate: "string?",
      endDate: "string?",
      consultantName: "string?",
    },
    result: "text",
  }),
  update_engagement: command({
    args: {
      id: "string",
      name: "string",
      engagementType: "string?",
      referenceNumber: "string?",
      startDate: "string?",
      endDate: "string?",
      consultantName: "string?",
      reviewerName: "string?",
    },
    result: json(engagementRecord),
  }),
  save_engagement_notes: command({
    args: { engagementId: "string", notes: "string" },
    result: "null",
  }),
  update_engagement_status: command({
    args: { engagementId: "string", status: "string" },
    result: json(engagementRecord),
  }),
  delete_engagement: command({ args: { id: "string" }, result: "null" }),

  // scans
  get_scans: command({ args: { engagementId: "string" }, result: json(listOf(scanRecord)) }),
  update_scan_name: command({ args: { scanId: "string", name: "string" }, result: "null" }),
  delete_scan: command({ args: { scanId: "string" }, result: "null" }),
  parse_nessus_file: command({
    args: { filePath: "string" },
    result: json(parsedNessusScanRecord),
  }),
  import_nessus_scan: command({
    args: { engagementId: "string", filePath: "string", scanName: "string?" },
    result: "text",
  }),
  get_scan_comparison: command({
    args: { engagementId: "string" },
    result: json(scanComparisonRecord),
  }),

  // findings
  get_findings: command({ args: { scanId: "string" }, result: json(listOf(findingSummaryRecord)) }),
  get_finding: command({ args: { findingId: "string" }, result: json(findingDetailRecord) }),
  update_finding: command({
    args: {
      findingId: "string",
      consultantTitle: "string?",
      consultantDescription: "string?",
      consultantSolution: "string?",
      consultantSeverity: "integer?",
    },
    result: "null",
  }),
  dismiss_finding: command({ args: { findingId: "string", rationale: "string?" }, result: "null" }),
  undismiss_finding: command({ args: { findingId: "string" }, result: "null" }),
  save_finding_notes: command({ args: { findingId: "string", notes: "string?" }, result: "null" }),
  mark_finding_reviewed: command({ args: { findingId: "string" }, result: "null" }),
  bulk_update_findings: command({
    args: { findingIds: "strings", action: "string", value: "string?" },
    result: "null",
  }),

  // triage
  get_triage_findings: command({
    args: { scanId: "string" },
    result: json(listOf(triageFindingRecord)),
  }),
  save_finding_triage: command({
    args: {
      findingId: "string",
      triageStatus: "string",
      triagePriority: "string?",
      triageNotes: "string?",
      riskNote: "string?",
      assigneeId: "string?",
    },
    result: "null",
  }),
  bulk_save_finding_triage: command({
    args: {
      findingIds: "strings",
      triageStatus: "string?",
      triagePriority: "string?",
      assigneeId: "string?",
    },
    result: "null",
  }),
  get_triage_history: command({
    args: { findingId: "string" },
    result: json(listOf(triageHistoryEntryRecord)),
  }),

  // library
  get_library_findings: command({
    args: { search: "string?", category: "string?" },
    result: json(listOf(libraryFindingRecord)),
  }),
  get_library_finding: command({ args: { id: "string" }, result: json(libraryFindingRecord) }),
  get_library_categories: command({ args: {}, result: json("strings") }),
  create_library_finding: command({
    args: libraryEntryArgs,
    result: json(libraryFindingRecord),
  }),
  update_library_finding: command({
    args: { id: "string", ...libraryEntryArgs },
    result: "null",
  }),
  delete_library_finding: command({ args: { id: "string" }, result: "null" }),
  save_finding_to_library: command({
    args: { findingId: "string" },
    result: json(libraryFindingRecord),
  }),
  add_library_finding_to_scan: command({
    args: { libraryFindingId: "string", scanId: "string" },
    result: json(customFindingResultRecord),
  }),

  // email
  get_email_queue: command({ args: {}, result: json(listOf(emailQueueItemRecord)) }),
  save_finding_emailed: command({
    args: { findingId: "string", emailedAt: "string", emailedBy: "string", emailedTo: "string" },
    result: "null",
  }),
  clear_sent_emails: command({ args: {}, result: "count" }),
  clear_sent_emails_by_ids: command({ args: { findingIds: "strings" }, result: "count" }),
  send_triage_email: command({
    args: {
      smtpHost: "string",
      smtpPort: "port",
      smtpUsername: "string",
      smtpPassword: "secret",
      fromEmail: "string",
      fromName: "string",
      toEmail: "string",
      subject: "string",
      htmlBody: "string",
      plainBody: "string",
    },
    result: "null",
  }),
  test_smtp_connection: command({
    args: { smtpHost: "string", smtpPort: "port", smtpUsername: "string", smtpPassword: "secret" },
    result: "null",
  }),

  // reports
  get_report_data: command({ args: { scanId: "string" }, result: json(reportDataRecord) }),
  get_engagement_report_data: command({
    args: { engagementId: "string", scanIds: "strings?" },
    result: json(engagementReportDataRecord),
  }),
  validate_report_data: command({
    args: { scanId: "string?", engagementId: "string?", scanIds: "strings?" },
    result: json(validationResultRecord),
  }),
  export_report_pdf: command({
    args: {
      htmlContent: "string",
      suggestedFilename: "string",
      reportTitle: "string",
      clientName: "string",
      firmName: "string",
      includeFirmDetails: "bool?",
      clientLogo: "string?",
    },
    result: "text",
  }),
  cancel_report_export: command({ args: {}, result: "bool" }),
  get_report_templates: command({ args: {}, result: json(listOf(reportTemplateRecord)) }),
  save_report_template: command({
    args: { name: "string", description: "string", templateType: "string", config: "string" },
    result: json(reportTemplateRecord),
  }),
  delete_report_template: command({ args: { templateId: "string" }, result: "null" }),
  get_executive_summary: command({ args: { scanId: "string" }, result: "text" }),
  save_executive_summary: command({
    args: { scanId: "string", summary: "string" },
    result: "null",
  }),
  open_report_preview: command({ args: { htmlContent: "string" }, result: "null" }),
  get_report_preview_html: command({ args: {}, result: "text" }),
  save_report_history: command({
    args: {
      name: "string",
      clientName: "string",
      engagementName: "string",
      scanName: "string",
      templateName: "string",
      htmlContent: "string",
    },
    result: json(reportHistoryEntryRecord),
  }),
  get_report_history: command({ args: {}, result: json(listOf(reportHistoryEntryRecord)) }),
  get_report_history_stats: command({ args: {}, result: json(reportHistoryStatsRecord) }),
  delete_report_history: command({ args: { historyId: "string" }, result: "null" }),
  clear_all_report_history: command({ args: {}, result: "null" }),
  open_report_from_history: command({ args: { historyId: "string" }, result: "null" }),
  show_report_in_folder: command({ args: { historyId: "string" }, result: "null" }),

  // dashboard
  get_dashboard_stats: command({ args: {}, result: json(dashboardStatsRecord) }),
  get_engagement_summary: command({
    args: { engagementId: "string" },
    result: json(engagementSummaryRecord),
  }),
} satisfies Record<string, CommandSpec>;

type Commands = typeof commands;
export type CommandName = keyof Commands;

type ArgSpecsOf<C extends CommandName> = Commands[C]["args"];
type Flatten<T> = { [K in keyof T]: T[K] };
type RequiredArgs<A> = {
  -readonly [K in keyof A as A[K] extends `${string}?` ? never : K]: A[K] extends ArgumentKind
    ? ArgumentValues[A[K]]
    : never;
};
type OptionalArgs<A> = {
  -readonly [
    K in keyof A as A[K] extends `${string}?` ? K : never
  ]?: A[K] extends `${infer B extends ArgumentKind}?` ? ArgumentValues[B] | null : never;
};

// The argument object of a command: its required keys, and its optional keys (absent or null).
export type ArgsOf<C extends CommandName> = Flatten<
  RequiredArgs<ArgSpecsOf<C>> & OptionalArgs<ArgSpecsOf<C>>
>;

// The answer as it comes over the bridge (a JSON result is still its text here).
export type ResultOf<C extends CommandName> =
  Commands[C]["result"] extends JsonResult<unknown>
    ? string
    : ResultValues[Commands[C]["result"] & Exclude<ResultKind, "json">];

export type JsonCommandName = {
  [C in CommandName]: Commands[C]["result"] extends JsonResult<unknown> ? C : never;
}[CommandName];

// The record that a JSON command's text holds.
export type RecordOf<C extends JsonCommandName> =
  Commands[C]["result"] extends JsonResult<infer T> ? T : never;

// The result kind of a declaration, as the back end names it.
export function resultKind(spec: CommandSpec): ResultKind {
  return typeof spec.result === "string" ? spec.result : spec.result.kind;
}

// Each command's argument keys in parameter order.
export const commandArgumentKeys = Object.fromEntries(
  Object.entries(commands).map(([name, spec]) => [name, Object.keys(spec.args)]),
) as { [C in CommandName]: (keyof ArgsOf<C> & string)[] };

// Calls a back-end command. It resolves with the command's answer as it came (null, a bool, a count
// or a text) and rejects with the back end's error text unchanged.
export function invoke<C extends CommandName>(
  command: C,
  ...args: keyof ArgsOf<C> extends never ? [ArgsOf<C>?] : [ArgsOf<C>]
): Promise<ResultOf<C>> {
  return transportInvoke<ResultOf<C>>(command, (args[0] ?? {}) as Record<string, unknown>);
}

// Calls a command whose answer is JSON text and parses it; `what` names the thing in the error the
// user sees when the text is not JSON.
export async function invokeJson<C extends JsonCommandName>(
  command: C,
  args: ArgsOf<C>,
  what: string,
): Promise<RecordOf<C>> {
  const text = await transportInvoke<string>(command, args as Record<string, unknown>);
  return parseCommandJson<RecordOf<C>>(text, what);
}

// Turns a command's JSON answer into data; `what` names the thing in the error the user sees.
export function parseCommandJson<T = unknown>(text: string, what: string): T {
  try {
    return JSON.parse(text) as T;
  } catch {
    throw new Error(
      `Failed to load ${what}. The app received an unexpected response. Please restart and try again.`,
    );
  }
}

// The text form of a rejection: the back end's text as it is, anything else as the page prints it.
export function errorText(error: unknown): string {
  return typeof error === "string" ? error : String(error);
}

// What a sentence quotes of a failure: an error object's message without its "Error:" prefix (the
// text of parseCommandJson), else the rejection text itself (a command's error text).
export function failureMessage(error: unknown): string {
  return error instanceof Error ? error.message : errorText(error);
}
