// Records as the back end answers them (JSON text parsed with parseCommandJson).

export interface Client {
  id: string;
  name: string;
  shortName: string | null;
  contactName: string | null;
  contactEmail: string | null;
  industry: string | null;
  logoPath: string | null;
  logo: string | null;
  ticketSystemEmail: string | null;
  notes: string | null;
  emailSubjectPrefix: string | null;
  isDeleted: boolean;
  createdAt: string;
  updatedAt: string;
}

export interface Engagement {
  id: string;
  clientId: string;
  name: string;
  engagementType: string | null;
  referenceNumber: string | null;
  startDate: string | null;
  endDate: string | null;
  status: string;
  scopeDescription: string | null;
  methodology: string | null;
  constraints: string | null;
  consultantName: string | null;
  reviewerName: string | null;
  notes: string | null;
  isDeleted: boolean;
  createdAt: string;
  updatedAt: string;
}

export interface Scan {
  id: string;
  engagementId: string;
  name: string;
  scannerType: string | null;
  hostCount: number;
  findingCount: number;
  status: string | null;
  createdAt: string;
}

export type Settings = Record<string, string>;
