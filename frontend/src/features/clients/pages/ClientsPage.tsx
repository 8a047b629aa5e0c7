import { useQueryClient } from "@tanstack/react-query";
import { useState, type ReactNode } from "react";
import { opensOnActivation } from "../../../components/activation";
import { Button } from "../../../components/Button";
import { EmptyState } from "../../../components/EmptyState";
import { ErrorBanner } from "../../../components/ErrorBanner";
import { Spinner } from "../../../components/Spinner";
import { cx } from "../../../lib/classNames";
import { errorText } from "../../../lib/commands";
import type { Client } from "../../../lib/records";
import { navigationStore } from "../../../stores/navigationStore";
import { rememberSetting, useSettings } from "../../settings/api/settings";
import { useClients } from "../api/clients";
import { NewClientDialog } from "../components/ClientDialogs";
import {
  countLine,
  effectiveLayout,
  localDate,
  type ClientsLayout,
} from "../components/clientRules";

function openClient(client: Client) {
  navigationStore
    .getState()
    .navigateTo({ page: "client", clientId: client.id }, { currentClient: client });
}

function CardLine({ label, value }: { label: string; value: string | null }) {
  if (!value) return null;
  return (
    <div className="text-body truncate">
      <span className="text-fg-secondary">{label}</span> {value}
    </div>
  );
}

export function ClientCard({ client }: { client: Client }) {
  return (
    <Button
      variant="bare"
      onClick={() => openClient(client)}
      className="text-left bg-surface border border-line rounded-card p-4 cursor-pointer text-fg hover:border-accent"
    >
      <div className="flex justify-between gap-2 mb-2">
        <div className="min-w-0">
          <div className="font-bold text-item truncate">{client.name}</div>
          {client.shortName && (
            <div className="text-body text-fg-secondary">{client.shortName}</div>
          )}
        </div>
        <span className="text-fg-secondary">→</span>
      </div>
      <div className="grid grid-cols-1 gap-0.5">
        <CardLine label="Contact" value={client.contactName} />
        <CardLine label="Client Contact" value={client.contactEmail} />
        <CardLine label="Ticket Email" value={client.ticketSystemEmail} />
        <CardLine label="Industry" value={client.industry} />
      </div>
      <div className="text-detail text-fg-muted mt-2.5">Added {localDate(client.createdAt)}</div>
    </Button>
  );
}

const cell = "py-2.5 px-3 border-b border-line text-left";

export function ClientRow({ client }: { client: Client }) {
  return (
    <tr
      {...opensOnActivation(() => openClient(client))}
      aria-label={client.name}
      className="cursor-pointer hover:bg-elevated focus:bg-elevated focus:outline-1 focus:outline-accent"
    >
      <td className={cell}>
        <span className="font-bold">{client.name}</span>
        {client.shortName && <span className="text-fg-secondary"> ({client.shortName})</span>}
      </td>
      {/* Only a missing value is a dash; an empty text stays an empty cell. */}
      <td className={cell}>{client.contactName ?? "—"}</td>
      <td className={cell}>{client.industry ?? "—"}</td>
      <td className={cell}>{localDate(client.createdAt)}</td>
      <td className={cx(cell, "w-8 text-fg-secondary")}>→</td>
    </tr>
  );
}

function LayoutButton({
  active,
  title,
  onClick,
  children,
}: {
  active: boolean;
  title: string;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <Button
      variant="bare"
      title={title}
      aria-label={title}
      aria-pressed={active}
      onClick={onClick}
      className={cx(
        "w-8 h-8 flex items-center justify-center cursor-pointer border-none text-item",
        active ? "bg-accent text-fg" : "bg-transparent text-fg-secondary hover:text-fg",
      )}
    >
      {children}
    </Button>
  );
}

export function ClientsPage() {
  const clients = useClients();
  const settings = useSettings();
  const queryClient = useQueryClient();
  const [creating, setCreating] = useState(false);
  const [errorDismissed, setErrorDismissed] = useState(false);
  const [chosenLayout, setChosenLayout] = useState<ClientsLayout | null>(null);
  const layout = effectiveLayout(chosenLayout, settings.data?.clientsViewMode);
  const list = clients.data ?? [];

  const choose = (value: ClientsLayout) => {
    setChosenLayout(value);
    rememberSetting(queryClient, "clientsViewMode", value);
  };

  return (
    <div className="p-7">
      <div className="flex items-end justify-between gap-4 mb-5">
        <div>
          <div className="text-detail font-bold uppercase tracking-[0.08em] text-fg-secondary">
            Clients
          </div>
          <h1 className="text-title font-bold m-0 mt-0.5">Clients</h1>
          <div className="text-control text-fg-secondary mt-0.5">
            {countLine(list.length, "client")}
          </div>
        </div>
        <div className="flex items-center gap-3">
          <div className="flex border border-line-strong rounded-control overflow-hidden">
            <LayoutButton
              title="Card view"
              active={layout === "card"}
              onClick={() => choose("card")}
            >
              ▦
            </LayoutButton>
            <LayoutButton
              title="List view"
              active={layout === "list"}
              onClick={() => choose("list")}
            >
              ☰
            </LayoutButton>
          </div>
          <Button
            onClick={() => setCreating(true)}
            className="py-2 px-4 rounded-control text-control font-semibold"
          >
            + New Client
          </Button>
        </div>
      </div>
      {clients.error && !errorDismissed && (
        <div className="mb-4">
          <ErrorBanner
            message={`Failed to load clients: ${errorText(clients.error)}`}
            onDismiss={() => setErrorDismissed(true)}
          />
        </div>
      )}
      {clients.isPending && (
        <div className="flex items-center gap-2.5 text-fg-secondary py-6">
          <Spinner /> Loading clients...
        </div>
      )}
      {clients.isSuccess && list.length === 0 && (
        <EmptyState
          icon="👥"
          title="No clients yet"
          subtitle="Create your first client to get started"
          action={{ label: "Create Client", onClick: () => setCreating(true) }}
        />
      )}
      {layout === "card" ? (
        <div className="grid grid-cols-[repeat(auto-fill,minmax(280px,1fr))] gap-3.5">
          {list.map((client) => (
            <ClientCard key={client.id} client={client} />
          ))}
        </div>
      ) : (
        <div className="bg-surface border border-line rounded-card overflow-hidden">
          <table className="w-full text-control">
            <thead>
              <tr className="text-detail uppercase tracking-[0.06em] text-fg-secondary">
                <th className={cell}>Client</th>
                <th className={cell}>Contact</th>
                <th className={cell}>Industry</th>
                <th className={cell}>Added</th>
                <th className={cx(cell, "w-8")} aria-label="Open" />
              </tr>
            </thead>
            <tbody>
              {list.map((client) => (
                <ClientRow key={client.id} client={client} />
              ))}
            </tbody>
          </table>
        </div>
      )}
      {creating && <NewClientDialog onClose={() => setCreating(false)} />}
    </div>
  );
}
