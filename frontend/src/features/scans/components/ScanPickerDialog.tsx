import { useState, type ReactNode } from "react";
import { ErrorBanner } from "../../../components/ErrorBanner";
import { Spinner } from "../../../components/Spinner";
import { overlayStyle } from "../../../components/overlayStyle";
import { engagementStatusColor } from "../../../components/statusStyles";
import { errorText } from "../../../lib/commands";
import type { Client, Engagement, Scan } from "../../../lib/records";
import { useClients } from "../../clients/api/clients";
import { useEngagements } from "../../engagements/api/engagements";
import { useScans } from "../api/scans";

const steps = ["Select Client", "Select Engagement", "Select Scan"];

function Card({ onClick, children }: { onClick: () => void; children: ReactNode }) {
  const [hover, setHover] = useState(false);
  return (
    <button
      type="button"
      onClick={onClick}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        display: "block",
        width: "100%",
        textAlign: "left",
        padding: "10px 12px",
        marginBottom: 8,
        borderRadius: 8,
        background: hover ? "#253640" : "#1E2A32",
        border: `1px solid ${hover ? "#1F7A8A" : "#3A4F5C"}`,
        color: "#ede8e0",
        cursor: "pointer",
      }}
    >
      {children}
    </button>
  );
}

function StepList<T>({
  query,
  what,
  empty,
  render,
}: {
  query: { isPending: boolean; error: unknown; data: T[] | undefined };
  what: string;
  empty: string;
  render: (item: T) => ReactNode;
}) {
  if (query.error)
    return <ErrorBanner message={`Failed to load ${what}: ${errorText(query.error)}`} />;
  if (query.isPending || !query.data)
    return (
      <div style={{ display: "flex", justifyContent: "center", padding: 24 }}>
        <Spinner />
      </div>
    );
  if (query.data.length === 0)
    return <div style={{ color: "#8A9BA8", textAlign: "center", padding: 24 }}>{empty}</div>;
  return <>{query.data.map(render)}</>;
}

const small = { fontSize: 12, color: "#8A9BA8" } as const;

export function ScanPickerDialog({
  onSelect,
  onCancel,
}: {
  onSelect: (client: Client, engagement: Engagement, scan: Scan) => void;
  onCancel: () => void;
}) {
  const [step, setStep] = useState(1);
  const [client, setClient] = useState<Client | null>(null);
  const [engagement, setEngagement] = useState<Engagement | null>(null);

  const clients = useClients();
  const engagements = useEngagements(client?.id ?? null);
  const scans = useScans(engagement?.id ?? null);

  const back = () => {
    if (step === 3) {
      setEngagement(null);
      setStep(2);
    } else {
      setClient(null);
      setEngagement(null);
      setStep(1);
    }
  };

  return (
    <div style={overlayStyle()}>
      <div
        role="dialog"
        aria-label="Open Findings"
        style={{
          width: "100%",
          maxWidth: 520,
          maxHeight: "80vh",
          display: "flex",
          flexDirection: "column",
          background: "#253640",
          border: "1px solid #4A6272",
          borderRadius: 10,
          color: "#ede8e0",
        }}
      >
        <div style={{ display: "flex", justifyContent: "space-between", padding: "16px 18px 8px" }}>
          <h2 style={{ margin: 0, fontSize: 17, fontWeight: 700 }}>Open Findings</h2>
          <button
            type="button"
            aria-label="Close"
            onClick={onCancel}
            style={{
              background: "none",
              border: "none",
              color: "#8A9BA8",
              fontSize: 18,
              cursor: "pointer",
            }}
          >
            ×
          </button>
        </div>
        <div style={{ display: "flex", alignItems: "center", gap: 6, padding: "0 18px 12px" }}>
          {steps.map((label, index) => {
            const number = index + 1;
            const done = number < step;
            const filled = number <= step;
            return (
              <div key={label} style={{ display: "flex", alignItems: "center", gap: 6 }}>
                {index > 0 && <span style={{ width: 16, height: 1, background: "#4A6272" }} />}
                <span
                  style={{
                    width: 20,
                    height: 20,
                    borderRadius: "50%",
                    display: "inline-flex",
                    alignItems: "center",
                    justifyContent: "center",
                    fontSize: 11,
                    background: filled ? "#1F7A8A" : "transparent",
                    border: `1px solid ${filled ? "#1F7A8A" : "#4A6272"}`,
                  }}
                >
                  {done ? "✓" : number}
                </span>
                <span
                  style={{
                    fontSize: 12,
                    fontWeight: number === step ? 700 : 400,
                    color: number === step ? "#ede8e0" : "#8A9BA8",
                  }}
                >
                  {label}
                </span>
              </div>
            );
          })}
        </div>
        <div style={{ flex: 1, overflowY: "auto", padding: "0 18px" }}>
          {step === 1 && (
            <StepList
              query={clients}
              what="clients"
              empty="No clients found. Create a client first."
              render={(c) => (
                <Card
                  key={c.id}
                  onClick={() => {
                    setClient(c);
                    setEngagement(null);
                    setStep(2);
                  }}
                >
                  <div style={{ fontWeight: 600 }}>{c.name}</div>
                  {(c.shortName || c.industry) && (
                    <div style={small}>{[c.shortName, c.industry].filter(Boolean).join(" · ")}</div>
                  )}
                </Card>
              )}
            />
          )}
          {step === 2 && (
            <StepList
              query={engagements}
              what="engagements"
              empty="No engagements found for this client."
              render={(e) => {
                const color = engagementStatusColor(e.status);
                return (
                  <Card
                    key={e.id}
                    onClick={() => {
                      setEngagement(e);
                      setStep(3);
                    }}
                  >
                    <div style={{ display: "flex", alignItems: "center", gap: 8 }}>
                      <span style={{ fontWeight: 600 }}>{e.name}</span>
                      <span
                        style={{
                          fontSize: 11,
                          padding: "1px 6px",
                          borderRadius: 4,
                          color,
                          background: `${color}22`,
                          border: `1px solid ${color}44`,
                        }}
                      >
                        {e.status}
                      </span>
                    </div>
                    {e.engagementType && <div style={small}>{e.engagementType}</div>}
                    {(e.startDate || e.endDate) && (
                      <div style={small}>{`${e.startDate || "?"} → ${e.endDate || "?"}`}</div>
                    )}
                  </Card>
                );
              }}
            />
          )}
          {step === 3 && (
            <StepList
              query={scans}
              what="scans"
              empty="No scans found for this engagement."
              render={(s) => (
                <Card key={s.id} onClick={() => onSelect(client!, engagement!, s)}>
                  <div style={{ fontWeight: 600 }}>{s.name}</div>
                  <div style={{ ...small, display: "flex", gap: 12 }}>
                    <span>Hosts {s.hostCount}</span>
                    <span>Findings {s.findingCount}</span>
                    <span>Imported {new Date(s.createdAt).toLocaleDateString()}</span>
                  </div>
                </Card>
              )}
            />
          )}
        </div>
        <div
          style={{ display: "flex", justifyContent: "space-between", padding: "12px 18px 16px" }}
        >
          {step > 1 ? (
            <button
              type="button"
              onClick={back}
              style={{ background: "none", border: "none", color: "#8A9BA8", cursor: "pointer" }}
            >
              ← Back
            </button>
          ) : (
            <span />
          )}
          <button
            type="button"
            onClick={onCancel}
            style={{
              padding: "6px 14px",
              background: "transparent",
              border: "1px solid #4A6272",
              borderRadius: 6,
              color: "#ede8e0",
              cursor: "pointer",
            }}
          >
            Cancel
          </button>
        </div>
      </div>
    </div>
  );
}
