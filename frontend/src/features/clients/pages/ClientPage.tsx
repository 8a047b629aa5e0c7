import { useQueryClient } from "@tanstack/react-query";
import { useRef, useState, type ChangeEvent, type ComponentType } from "react";
import { Button } from "../../../components/Button";
import { ConfirmDialog } from "../../../components/ConfirmDialog";
import { EmptyState } from "../../../components/EmptyState";
import { ErrorBanner } from "../../../components/ErrorBanner";
import { Spinner } from "../../../components/Spinner";
import { engagementBadgeStyle } from "../../../components/statusStyles";
import { Input } from "../../../components/TextField";
import { cx } from "../../../lib/classNames";
import { errorText } from "../../../lib/commands";
import { dateSpan } from "../../../lib/dates";
import { logoFileTypes, prepareLogo } from "../../../lib/logoImage";
import type { Client, Engagement } from "../../../lib/records";
import {
  navigationStore,
  useEntryState,
  useNavigationStore,
} from "../../../stores/navigationStore";
import { useEngagements } from "../../engagements/api/engagements";
import {
  deleteClient,
  markClientWritten,
  removeClientLogo,
  saveClientLogo,
  useStoredClient,
} from "../api/clients";
import { EditClientDialog } from "../components/ClientDialogs";
import { countLine, localDate } from "../components/clientRules";
import { ClientContactsSection } from "../components/Contacts";

// The engagements area's dialog; the frame hands it in, since one area never renders another's
// components.
export type NewEngagementDialogComponent = ComponentType<{ clientId: string; onClose: () => void }>;

const statusTabs = ["all", "active", "completed", "archived"] as const;
type StatusTab = (typeof statusTabs)[number];

const caption = "text-detail font-bold uppercase tracking-[0.08em] text-fg-secondary";

// The counts of the four tabs, and the engagements a tab shows.
export function engagementsByStatus(engagements: Engagement[]) {
  const counts = Object.fromEntries(
    statusTabs.map((tab) => [
      tab,
      tab === "all" ? engagements.length : engagements.filter((e) => e.status === tab).length,
    ]),
  ) as Record<StatusTab, number>;
  const shown = (tab: StatusTab) =>
    tab === "all" ? engagements : engagements.filter((e) => e.status === tab);
  return { counts, shown };
}

// The six details in their order; those without a value are left out.
export function clientDetails(client: Client): { label: string; value: string }[] {
  const all: [string, string | null][] = [
    ["Contact", client.contactName],
    ["Client Contact", client.contactEmail],
    ["Ticket System Email", client.ticketSystemEmail],
    ["Email Subject Prefix", client.emailSubjectPrefix],
    ["Industry", client.industry],
    ["Short Name", client.shortName],
  ];
  return all.flatMap(([label, value]) => (value ? [{ label, value }] : []));
}

function EngagementCard({ engagement }: { engagement: Engagement }) {
  const badge = engagementBadgeStyle(engagement.status);
  const dates = dateSpan(engagement.startDate, engagement.endDate);
  const line = (label: string, value: string) => (
    <div className="text-body truncate">
      <span className="text-fg-secondary">{label}</span> {value}
    </div>
  );
  return (
    <Button
      variant="bare"
      onClick={() =>
        navigationStore
          .getState()
          .navigateTo(
            { page: "engagement", clientId: engagement.clientId, engagementId: engagement.id },
            { currentEngagement: engagement },
          )
      }
      className="text-left bg-surface border border-line rounded-card p-4 cursor-pointer text-fg hover:border-accent"
    >
      <div className="flex justify-between gap-2 mb-2">
        <div className="min-w-0">
          <div className="flex items-center gap-2 flex-wrap">
            <span className="font-bold text-item">{engagement.name}</span>
            <span className="text-caption py-px px-1.5 rounded-chip border" style={badge}>
              {engagement.status}
            </span>
          </div>
          {engagement.engagementType && (
            <div className="text-body text-fg-secondary mt-0.5">{engagement.engagementType}</div>
          )}
        </div>
        <span className="text-fg-secondary">→</span>
      </div>
      <div className="grid grid-cols-1 gap-0.5">
        {engagement.referenceNumber && line("Ref", engagement.referenceNumber)}
        {engagement.consultantName && line("Consultant", engagement.consultantName)}
        {dates && line("Dates", dates)}
      </div>
      <div className="text-detail text-fg-muted mt-2.5">
        Created {localDate(engagement.createdAt)}
      </div>
    </Button>
  );
}

function EngagementsBlock({ client, onNew }: { client: Client; onNew?: () => void }) {
  const engagements = useEngagements(client.id);
  // The tab stays as it was left in the page's entry.
  const [tab, setTab] = useEntryState<StatusTab>("engagements tab", "all");
  let content;
  if (engagements.error)
    content = (
      <ErrorBanner message={`Failed to load engagements: ${errorText(engagements.error)}`} />
    );
  else if (engagements.isPending)
    content = (
      <div className="flex items-center gap-2.5 text-fg-secondary py-6">
        <Spinner /> Loading engagements...
      </div>
    );
  else if (engagements.data.length === 0)
    content = (
      <EmptyState
        icon="📋"
        title="No engagements yet"
        subtitle={`Create your first engagement for ${client.name}`}
        action={onNew && { label: "New Engagement", onClick: onNew }}
      />
    );
  else {
    const { counts, shown } = engagementsByStatus(engagements.data);
    const list = shown(tab);
    content = (
      <>
        <div role="tablist" className="flex gap-5 border-b border-line mb-4">
          {statusTabs.map((key) => (
            <Button
              variant="bare"
              key={key}
              role="tab"
              aria-selected={tab === key}
              onClick={() => setTab(key)}
              className={cx(
                "bg-transparent border-none border-b-2 pb-2 -mb-px cursor-pointer text-control",
                tab === key
                  ? "border-accent text-fg font-semibold"
                  : "border-transparent text-fg-secondary",
              )}
              style={{ borderBottomStyle: "solid" }}
            >
              {`${key[0].toUpperCase()}${key.slice(1)} (${counts[key]})`}
            </Button>
          ))}
        </div>
        {list.length === 0 ? (
          <div className="text-center text-fg-secondary py-8">{`No ${tab} engagements.`}</div>
        ) : (
          <div className="grid grid-cols-[repeat(auto-fill,minmax(300px,1fr))] gap-3.5">
            {list.map((engagement) => (
              <EngagementCard key={engagement.id} engagement={engagement} />
            ))}
          </div>
        )}
      </>
    );
  }
  return (
    <section>
      <div className={cx(caption, "mb-3")}>Engagements</div>
      {content}
    </section>
  );
}

function LogoBlock({ client }: { client: Client }) {
  const queryClient = useQueryClient();
  const input = useRef<HTMLInputElement>(null);
  const [uploadError, setUploadError] = useState<string | null>(null);
  const [removing, setRemoving] = useState(false);

  const showClient = async (written: Promise<Client>) => {
    const stored = await written;
    navigationStore.getState().setCurrentClient(stored);
    await markClientWritten(queryClient, stored);
  };

  const choose = async (event: ChangeEvent<HTMLInputElement>) => {
    setUploadError(null);
    const file = event.target.files?.[0];
    // Emptied at once, so that choosing the same file again is a new choice.
    event.target.value = "";
    if (!file) return;
    const prepared = await prepareLogo(file);
    if (prepared.kind !== "ready") {
      setUploadError(
        prepared.kind === "too-large" ? "File exceeds 5MB limit." : "Failed to process image.",
      );
      return;
    }
    try {
      await showClient(saveClientLogo(client.id, prepared.dataUrl));
    } catch (failure) {
      setUploadError(errorText(failure));
    }
  };

  const remove = async () => {
    setUploadError(null);
    setRemoving(true);
    try {
      await showClient(removeClientLogo(client.id));
    } catch (failure) {
      setUploadError(errorText(failure));
    } finally {
      setRemoving(false);
    }
  };

  return (
    <div className="w-30 shrink-0">
      {client.logo ? (
        <>
          <div className="h-12 flex items-center justify-center p-1 bg-page border border-line rounded-control">
            <img src={client.logo} alt="Client logo" className="max-w-25 max-h-10 object-contain" />
          </div>
          <Button
            variant="link"
            disabled={removing}
            onClick={() => void remove()}
            className="text-danger-fg text-detail mt-1"
          >
            Remove logo
          </Button>
        </>
      ) : (
        <Button
          variant="bare"
          onClick={() => input.current?.click()}
          className="w-full py-2 px-1.5 bg-page border border-dashed border-line-strong rounded-control text-fg-secondary cursor-pointer hover:border-accent text-center"
        >
          <div aria-hidden="true" className="text-section leading-none">
            ⇪
          </div>
          <div className="text-detail font-semibold text-fg mt-0.5">Upload logo</div>
          <div className="text-badge mt-0.5">PNG/JPG, max 5MB, 450 × 225 px</div>
        </Button>
      )}
      <Input
        ref={input}
        type="file"
        accept={logoFileTypes}
        hidden
        data-testid="client-logo-input"
        onChange={(event) => void choose(event)}
      />
      {uploadError && <div className="text-danger-fg text-detail mt-1">{uploadError}</div>}
    </div>
  );
}

export function ClientPage({
  NewEngagementDialog,
}: {
  NewEngagementDialog?: NewEngagementDialogComponent;
}) {
  const picked = useNavigationStore((s) => s.currentClient);
  const client = useStoredClient(picked);
  const engagements = useEngagements(client?.id ?? null);
  const [dialog, setDialog] = useState<"engagement" | "edit" | "delete" | null>(null);
  const [deleteError, setDeleteError] = useState<string | null>(null);

  if (!client)
    return (
      <div className="p-7 text-fg-secondary">
        {picked ? "This client was deleted." : "No client selected."}
      </div>
    );

  const details = clientDetails(client);
  const openNew = NewEngagementDialog ? () => setDialog("engagement") : undefined;

  const confirmDelete = async () => {
    setDeleteError(null);
    try {
      await deleteClient(client.id);
    } catch (failure) {
      setDeleteError(errorText(failure));
      return;
    }
    // The page left behind keeps its client, and says it was deleted when Back shows it again.
    navigationStore
      .getState()
      .navigateTo(
        { page: "home" },
        { currentClient: null, currentEngagement: null, currentScan: null },
      );
  };

  return (
    <div className="p-7">
      <div className="flex items-baseline min-w-0 text-body text-fg-secondary mb-3">
        <Button
          variant="link"
          onClick={() => navigationStore.getState().navigateTo({ page: "home" })}
          className="text-body shrink-0"
        >
          Clients
        </Button>
        <span className="mx-1.5 shrink-0">/</span>
        <span className="min-w-0 truncate">{client.name}</span>
      </div>
      <div className="flex items-end justify-between gap-4 mb-5">
        <div className="min-w-0">
          <div className={caption}>Client</div>
          <h1 className="text-title font-bold m-0 mt-0.5 break-words">{client.name}</h1>
          <div className="text-control text-fg-secondary mt-0.5">
            {countLine(engagements.data?.length ?? 0, "engagement")}
          </div>
        </div>
        <Button
          disabled={!openNew}
          onClick={openNew}
          className="py-2 px-4 rounded-control text-control font-semibold shrink-0"
        >
          + New Engagement
        </Button>
      </div>

      <section className="bg-surface border border-line rounded-card p-4.5 mb-5">
        <div className="flex justify-between gap-5">
          {details.length === 0 ? (
            <div className="text-control text-fg-secondary">No details added yet.</div>
          ) : (
            <div className="flex flex-wrap gap-x-7 gap-y-3 min-w-0">
              {details.map((detail) => (
                <div key={detail.label} className="min-w-0">
                  <div className={caption}>{detail.label}</div>
                  <div className="text-control mt-0.5 break-words">{detail.value}</div>
                </div>
              ))}
            </div>
          )}
          <div className="flex items-start gap-2 shrink-0">
            <LogoBlock client={client} />
            <Button
              variant="outline"
              onClick={() => setDialog("edit")}
              className="py-1.5 px-3 rounded-control text-body"
            >
              Edit
            </Button>
            <Button
              variant="danger"
              onClick={() => setDialog("delete")}
              className="py-1.5 px-3 rounded-control text-body"
            >
              Delete
            </Button>
          </div>
        </div>
        {client.notes && (
          <div className="border-t border-line mt-4 pt-3.5 text-control whitespace-pre-wrap break-words">
            {client.notes}
          </div>
        )}
      </section>

      <ClientContactsSection clientId={client.id} />
      <EngagementsBlock client={client} onNew={openNew} />

      {dialog === "engagement" && NewEngagementDialog && (
        <NewEngagementDialog clientId={client.id} onClose={() => setDialog(null)} />
      )}
      {dialog === "edit" && <EditClientDialog client={client} onClose={() => setDialog(null)} />}
      {dialog === "delete" && (
        <ConfirmDialog
          title="Delete Client"
          message={`Delete "${client.name}"? This will permanently delete all engagements, scans, and findings associated with this client. This cannot be undone.`}
          confirmLabel="Delete Client"
          error={deleteError}
          onConfirm={() => void confirmDelete()}
          onCancel={() => {
            setDeleteError(null);
            setDialog(null);
          }}
        />
      )}
    </div>
  );
}
