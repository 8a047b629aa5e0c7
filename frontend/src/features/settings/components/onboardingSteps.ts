// The onboarding wizard's wording and its small decisions, apart from the screen.

export type UserType = "consultant" | "internal";

export const stepCount = 5;

interface Wording {
  firmText: string;
  firmLabel: string;
  firmPlaceholder: string;
  clientHeading: string;
  clientText: string;
  clientLabel: string;
  clientPlaceholder: string;
  importText: string;
  engagementPlaceholder: string;
  missingClientWord: string;
  doneText: string;
}

const consultant: Wording = {
  firmText: "Your firm details appear on all client reports and email notifications.",
  firmLabel: "Firm Name",
  firmPlaceholder: "e.g. Acme Security Consulting",
  clientHeading: "Add your first client",
  clientText:
    "Clients represent the organizations you are testing. You can add as many clients as needed — each with their own engagements, findings, and reports.",
  clientLabel: "Client Name",
  clientPlaceholder: "e.g. Example Corp",
  importText:
    "Import a .nessus file from a client engagement to get started. Each scan belongs to an engagement under a client.",
  engagementPlaceholder: "e.g. Q1 2026 External Assessment",
  missingClientWord: "client",
  doneText:
    "OrvantaReport is ready to help you manage findings, generate professional client reports, and send remediation notifications. Add more clients from the Clients page at any time.",
};

const internal: Wording = {
  firmText: "Your organization details appear on all reports and notifications.",
  firmLabel: "Organization Name",
  firmPlaceholder: "e.g. Contoso IT Security",
  clientHeading: "Set up your environment",
  clientText:
    "In OrvantaReport, a 'client' represents the environment you are scanning. As an internal team this will typically be your own organization. Create one client representing your company or department.",
  clientLabel: "Organization / Department Name",
  clientPlaceholder: "e.g. IT Department — Contoso",
  importText:
    "Import a .nessus file from your Tenable Nessus scanner. Regular imports let you track your vulnerability posture over time.",
  engagementPlaceholder: "e.g. March 2026 Internal Scan",
  missingClientWord: "client/environment",
  doneText:
    "OrvantaReport is ready to help you track vulnerabilities, manage remediation, and report to stakeholders. Import new scans regularly to track your security posture over time.",
};

// Only a consultant gets the consultant's wording; no choice yet reads as an internal team.
export function wordingFor(userType: UserType | null): Wording {
  return userType === "consultant" ? consultant : internal;
}

// "1 host", "2 hosts", "0 hosts".
export function counted(count: number, noun: string): string {
  return `${count} ${noun}${count === 1 ? "" : "s"}`;
}

export interface ImportReadiness {
  clientId: string | null;
  engagementName: string;
  filePath: string | null;
  parsed: boolean;
  imported: boolean;
  busy: boolean;
}

// "Import & Continue" needs everything the import uses, and runs once.
export function canImport(state: ImportReadiness): boolean {
  return (
    state.clientId !== null &&
    state.engagementName.trim() !== "" &&
    state.filePath !== null &&
    state.parsed &&
    !state.imported &&
    !state.busy
  );
}
