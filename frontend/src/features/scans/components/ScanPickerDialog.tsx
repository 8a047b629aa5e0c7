import { useState, type ReactNode } from "react";
import { Button } from "../../../components/Button";
import { CardButton } from "../../../components/Card";
import { DialogFrame } from "../../../components/DialogFrame";
import { ErrorBanner } from "../../../components/ErrorBanner";
import { IconButton } from "../../../components/IconButton";
import { Spinner } from "../../../components/Spinner";
import { engagementStatusColor } from "../../../components/statusStyles";
import { cx } from "../../../lib/classNames";
import { errorText } from "../../../lib/commands";
import { dateSpan } from "../../../lib/dates";
import type { Client, Engagement, Scan } from "../../../lib/records";
import { useClients } from "../../clients/api/clients";
import { useEngagements } from "../../engagements/api/engagements";
import { useScans } from "../api/scans";

const steps = ["Select Client", "Select Engagement", "Select Scan"];

function StepList<T>({
  query,
  what,
  empty,
  render,
}: {
  query: { isPending: boolean; error: unknown; data: T[] | undefined };
  what: string;
  empty: string;
  // `first` marks the entry where the focus lands.
  render: (item: T, first: boolean) => ReactNode;
}) {
  if (query.error)
    return <ErrorBanner message={`Failed to load ${what}: ${errorText(query.error)}`} />;
  if (query.isPending || !query.data)
    return (
      <div className="flex justify-center p-6">
        <Spinner />
      </div>
    );
  if (query.data.length === 0)
    return <div className="text-fg-secondary text-center p-6">{empty}</div>;
  return <>{query.data.map((item, index) => render(item, index === 0))}</>;
}

const small = "text-detail text-fg-secondary";

// The status badge: the status colour on a 13 % ground with a 27 % border.
const badgeTint = (color: string, percent: number) =>
  `color-mix(in srgb, ${color} ${percent}%, transparent)`;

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
    <DialogFrame
      onEscape={onCancel}
      role="dialog"
      aria-label="Open Findings"
      className="w-full max-w-130 max-h-[80vh] flex flex-col bg-surface border-line-strong rounded-dialog text-fg"
    >
      <div className="flex justify-between pt-4 px-4.5 pb-2">
        <h2 className="m-0 text-dialog font-bold">Open Findings</h2>
        <IconButton label="Close" onClick={onCancel} className="text-fg-secondary text-heading">
          ×
        </IconButton>
      </div>
      <div className="flex items-center gap-1.5 px-4.5 pb-3">
        {steps.map((label, index) => {
          const number = index + 1;
          const done = number < step;
          const filled = number <= step;
          return (
            <div key={label} className="flex items-center gap-1.5">
              {index > 0 && <span className="w-4 h-px bg-line-strong" />}
              <span
                className={cx(
                  "w-5 h-5 rounded-[50%] inline-flex items-center justify-center text-caption border",
                  filled ? "bg-accent border-accent" : "bg-transparent border-line-strong",
                )}
              >
                {done ? "✓" : number}
              </span>
              <span
                className={cx(
                  "text-detail",
                  number === step ? "font-bold text-fg" : "font-normal text-fg-secondary",
                )}
              >
                {label}
              </span>
            </div>
          );
        })}
      </div>
      <div className="flex-1 overflow-y-auto px-4.5">
        {step === 1 && (
          <StepList
            query={clients}
            what="clients"
            empty="No clients found. Create a client first."
            render={(c, first) => (
              <CardButton
                key={c.id}
                data-autofocus={first || undefined}
                className="py-2.5 px-3 mb-2"
                onClick={() => {
                  setClient(c);
                  setEngagement(null);
                  setStep(2);
                }}
              >
                <div className="font-semibold">{c.name}</div>
                {(c.shortName || c.industry) && (
                  <div className={small}>
                    {[c.shortName, c.industry].filter(Boolean).join(" · ")}
                  </div>
                )}
              </CardButton>
            )}
          />
        )}
        {step === 2 && (
          <StepList
            query={engagements}
            what="engagements"
            empty="No engagements found for this client."
            render={(e, first) => {
              const color = engagementStatusColor(e.status);
              return (
                <CardButton
                  key={e.id}
                  data-autofocus={first || undefined}
                  className="py-2.5 px-3 mb-2"
                  onClick={() => {
                    setEngagement(e);
                    setStep(3);
                  }}
                >
                  <div className="flex items-center gap-2">
                    <span className="font-semibold">{e.name}</span>
                    <span
                      className="text-caption py-px px-1.5 rounded-chip border"
                      style={{
                        color,
                        background: badgeTint(color, 13.33),
                        borderColor: badgeTint(color, 26.67),
                      }}
                    >
                      {e.status}
                    </span>
                  </div>
                  {e.engagementType && <div className={small}>{e.engagementType}</div>}
                  {(e.startDate || e.endDate) && (
                    <div className={small}>{dateSpan(e.startDate, e.endDate)}</div>
                  )}
                </CardButton>
              );
            }}
          />
        )}
        {step === 3 && (
          <StepList
            query={scans}
            what="scans"
            empty="No scans found for this engagement."
            render={(s, first) => (
              <CardButton
                key={s.id}
                data-autofocus={first || undefined}
                className="py-2.5 px-3 mb-2"
                onClick={() => onSelect(client!, engagement!, s)}
              >
                <div className="font-semibold">{s.name}</div>
                <div className={cx(small, "flex gap-3")}>
                  <span>Hosts {s.hostCount}</span>
                  <span>Findings {s.findingCount}</span>
                  <span>Imported {new Date(s.createdAt).toLocaleDateString()}</span>
                </div>
              </CardButton>
            )}
          />
        )}
      </div>
      <div className="flex justify-between pt-3 px-4.5 pb-4">
        {step > 1 ? (
          <Button
            variant="bare"
            onClick={back}
            className="bg-transparent border-none text-fg-secondary cursor-pointer"
          >
            ← Back
          </Button>
        ) : (
          <span />
        )}
        <Button variant="outline" onClick={onCancel} className="py-1.5 px-3.5 rounded-control">
          Cancel
        </Button>
      </div>
    </DialogFrame>
  );
}
