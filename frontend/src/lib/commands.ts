import { invoke as transportInvoke } from "./invoke";

type Id = string;
type NoArgs = Record<never, never>;
type Optional<T> = T | null | undefined;

// Every back-end command the page calls, with the camelCase argument keys it sends and the shape of
// the answer. Records come back as JSON text (parse with parseCommandJson); creates answer the new
// id as text. The table is checked against the back end's command table by commands.test.ts.
export interface CommandMap {
  signal_app_ready: { args: NoArgs; result: null };
  log_frontend_event: { args: { level: string; message: string }; result: null };
  get_settings: { args: NoArgs; result: string };
  set_setting: { args: { key: string; value: string }; result: null };
  get_debug_mode: { args: NoArgs; result: boolean };
  set_debug_mode: { args: { enabled: boolean }; result: null };
  write_csv_export: { args: { path: string; contents: string }; result: null };

  check_bootstrap_exists: { args: NoArgs; result: boolean };
  create_bootstrap: { args: { masterPassword: string }; result: string };
  unlock_with_password: { args: { masterPassword: string }; result: null };
  unlock_with_backup_code: { args: { backupCode: string }; result: null };
  change_master_password: { args: { currentPassword: string; newPassword: string }; result: null };
  get_backup_code: { args: { password: string }; result: string };

  get_clients: { args: NoArgs; result: string };
  create_client: {
    args: {
      name: string;
      shortName?: Optional<string>;
      contactName?: Optional<string>;
      contactEmail?: Optional<string>;
      industry?: Optional<string>;
      notes?: Optional<string>;
      ticketSystemEmail?: Optional<string>;
    };
    result: Id;
  };
  update_client: {
    args: {
      id: Id;
      name: string;
      shortName?: Optional<string>;
      contactName?: Optional<string>;
      contactEmail?: Optional<string>;
      industry?: Optional<string>;
      notes?: Optional<string>;
      ticketSystemEmail?: Optional<string>;
      emailSubjectPrefix?: Optional<string>;
    };
    result: string;
  };
  delete_client: { args: { id: Id }; result: null };
  save_client_logo: { args: { clientId: Id; logoBase64: string }; result: string };
  remove_client_logo: { args: { clientId: Id }; result: string };
  get_client_contacts: { args: { clientId: Id }; result: string };
  create_client_contact: {
    args: {
      clientId: Id;
      name: string;
      email?: Optional<string>;
      role?: Optional<string>;
      phone?: Optional<string>;
    };
    result: string;
  };
  update_client_contact: {
    args: {
      id: Id;
      name: string;
      email?: Optional<string>;
      role?: Optional<string>;
      phone?: Optional<string>;
    };
    result: string;
  };
  delete_client_contact: { args: { id: Id }; result: null };

  get_engagements: { args: { clientId: Id }; result: string };
  create_engagement: {
    args: {
      clientId: Id;
      name: string;
      engagementType?: Optional<string>;
      referenceNumber?: Optional<string>;
      startDate?: Optional<string>;
      endDate?: Optional<string>;
      consultantName?: Optional<string>;
    };
    result: Id;
  };
  update_engagement: {
    args: {
      id: Id;
      name: string;
      engagementType?: Optional<string>;
      referenceNumber?: Optional<string>;
      startDate?: Optional<string>;
      endDate?: Optional<string>;
      consultantName?: Optional<string>;
      reviewerName?: Optional<string>;
    };
    result: string;
  };
  update_engagement_status: { args: { engagementId: Id; status: string }; result: string };
  save_engagement_notes: { args: { engagementId: Id; notes: string }; result: null };
  delete_engagement: { args: { id: Id }; result: null };

  get_scans: { args: { engagementId: Id }; result: string };
  update_scan_name: { args: { scanId: Id; name: string }; result: null };
  delete_scan: { args: { scanId: Id }; result: null };
  parse_nessus_file: { args: { filePath: string }; result: string };
  import_nessus_scan: {
    args: { engagementId: Id; filePath: string; scanName?: Optional<string> };
    result: Id;
  };
  get_scan_comparison: { args: { engagementId: Id }; result: string };

  get_findings: { args: { scanId: Id }; result: string };
  get_finding: { args: { findingId: Id }; result: string };
  update_finding: {
    args: {
      findingId: Id;
      consultantTitle?: Optional<string>;
      consultantDescription?: Optional<string>;
      consultantSolution?: Optional<string>;
      consultantSeverity?: Optional<number>;
    };
    result: null;
  };
  dismiss_finding: { args: { findingId: Id; rationale?: Optional<string> }; result: null };
  undismiss_finding: { args: { findingId: Id }; result: null };
  save_finding_notes: { args: { findingId: Id; notes?: Optional<string> }; result: null };
  mark_finding_reviewed: { args: { findingId: Id }; result: null };
  bulk_update_findings: {
    args: { findingIds: Id[]; action: string; value?: Optional<string> };
    result: null;
  };
}

export type CommandName = keyof CommandMap;
export type ArgsOf<C extends CommandName> = CommandMap[C]["args"];
export type ResultOf<C extends CommandName> = CommandMap[C]["result"];

type ArgumentKeys = { [C in CommandName]: readonly (keyof ArgsOf<C> & string)[] };

// The same argument keys as data, so that a test can hold them against the back end's structs.
export const commandArgumentKeys: ArgumentKeys = {
  signal_app_ready: [],
  log_frontend_event: ["level", "message"],
  get_settings: [],
  set_setting: ["key", "value"],
  get_debug_mode: [],
  set_debug_mode: ["enabled"],
  write_csv_export: ["path", "contents"],
  check_bootstrap_exists: [],
  create_bootstrap: ["masterPassword"],
  unlock_with_password: ["masterPassword"],
  unlock_with_backup_code: ["backupCode"],
  change_master_password: ["currentPassword", "newPassword"],
  get_backup_code: ["password"],
  get_clients: [],
  create_client: [
    "name",
    "shortName",
    "contactName",
    "contactEmail",
    "industry",
    "notes",
    "ticketSystemEmail",
  ],
  update_client: [
    "id",
    "name",
    "shortName",
    "contactName",
    "contactEmail",
    "industry",
    "notes",
    "ticketSystemEmail",
    "emailSubjectPrefix",
  ],
  delete_client: ["id"],
  save_client_logo: ["clientId", "logoBase64"],
  remove_client_logo: ["clientId"],
  get_client_contacts: ["clientId"],
  create_client_contact: ["clientId", "name", "email", "role", "phone"],
  update_client_contact: ["id", "name", "email", "role", "phone"],
  delete_client_contact: ["id"],
  get_engagements: ["clientId"],
  create_engagement: [
    "clientId",
    "name",
    "engagementType",
    "referenceNumber",
    "startDate",
    "endDate",
    "consultantName",
  ],
  update_engagement: [
    "id",
    "name",
    "engagementType",
    "referenceNumber",
    "startDate",
    "endDate",
    "consultantName",
    "reviewerName",
  ],
  update_engagement_status: ["engagementId", "status"],
  save_engagement_notes: ["engagementId", "notes"],
  delete_engagement: ["id"],
  get_scans: ["engagementId"],
  update_scan_name: ["scanId", "name"],
  delete_scan: ["scanId"],
  parse_nessus_file: ["filePath"],
  import_nessus_scan: ["engagementId", "filePath", "scanName"],
  get_scan_comparison: ["engagementId"],
  get_findings: ["scanId"],
  get_finding: ["findingId"],
  update_finding: [
    "findingId",
    "consultantTitle",
    "consultantDescription",
    "consultantSolution",
    "consultantSeverity",
  ],
  dismiss_finding: ["findingId", "rationale"],
  undismiss_finding: ["findingId"],
  save_finding_notes: ["findingId", "notes"],
  mark_finding_reviewed: ["findingId"],
  bulk_update_findings: ["findingIds", "action", "value"],
};

// Calls a back-end command. It resolves with the command's answer as it came (null, a bool, a count
// or a text) and rejects with the back end's error text unchanged.
export function invoke<C extends CommandName>(
  command: C,
  ...args: keyof ArgsOf<C> extends never ? [ArgsOf<C>?] : [ArgsOf<C>]
): Promise<ResultOf<C>> {
  return transportInvoke<ResultOf<C>>(command, (args[0] ?? {}) as Record<string, unknown>);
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
