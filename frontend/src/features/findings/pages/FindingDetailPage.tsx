import { useEffect, useRef, useState } from "react";
import { ErrorBanner } from "../../../components/ErrorBanner";
import { Spinner } from "../../../components/Spinner";
import { useEscape } from "../../../components/useEscape";
import { errorText } from "../../../lib/commands";
import type { FindingDetail } from "../../../lib/records";
import {
  navigationStore,
  useCurrentPage,
  useNavigationStore,
} from "../../../stores/navigationStore";
import { useClientContacts } from "../../clients/api/clients";
import { useTriageHistory } from "../../triage/api/triage";
import {
  useDismissFinding,
  useFinding,
  useToggleReviewed,
  useUpdateFinding,
} from "../api/findings";
import {
  DismissedBanner,
  DismissPanel,
  FindingDetailHeader,
} from "../components/FindingDetailHeader";
import {
  FindingEvidence,
  NotesSection,
  SeverityPicker,
  ShortcutHints,
  TextArea,
} from "../components/FindingDetailFields";
import { neighbours } from "../components/findingRules";
import { TriagePanel } from "../components/TriagePanel";
import { useShortcuts } from "../components/useShortcuts";
import { useFlag } from "../components/useFlag";

interface OverrideForm {
  title: string;
  description: string;
  recommendation: string;
  severity: number | null;
}

function formOf(finding: FindingDetail): OverrideForm {
  return {
    title: finding.consultantTitle ?? finding.originalTitle ?? finding.pluginName ?? "",
    description: finding.consultantDescription ?? finding.originalDescription ?? "",
    recommendation: finding.consultantSolution ?? finding.originalSolution ?? "",
    severity: finding.consultantSeverity,
  };
}

const nav = () => navigationStore.getState();

export function FindingDetailPage() {
  const findingId = useCurrentPage().findingId ?? "";
  const query = useFinding(findingId);

  if (query.error)
    return (
      <div className="p-6">
        <ErrorBanner message={`Failed to load finding: ${errorText(query.error)}`} />
      </div>
    );
  if (!query.data)
    return (
      <div className="flex flex-col items-center justify-center gap-3 h-full min-h-80 text-fg-secondary">
        <Spinner />
        Loading finding...
      </div>
    );
  return <FindingDetailView key={findingId} finding={query.data} />;
}

function FindingDetailView({ finding }: { finding: FindingDetail }) {
  const client = useNavigationStore((s) => s.findingsClient);
  const scanId = useNavigationStore((s) => s.findingsScan?.id ?? "");
  const navList = useNavigationStore((s) => s.findingNavList);
  const source = useNavigationStore((s) => s.findingNavSource);
  const contacts = useClientContacts(client?.id ?? null);
  const history = useTriageHistory(finding.id);

  const [form, setForm] = useState(() => formOf(finding));
  const [changed, setChanged] = useState(false);
  const [reviewed, setReviewed] = useState(finding.isReviewed);
  const [reason, setReason] = useState(finding.dismissedRationale ?? "");
  const [dismissing, setDismissing] = useState(false);
  const dismissReason = useRef<HTMLInputElement>(null);
  const [changesSaved, showChangesSaved, hideChangesSaved] = useFlag();

  const update = useUpdateFinding(finding.id, scanId);
  const toggleReviewed = useToggleReviewed(finding.id, scanId);
  const dismiss = useDismissFinding(finding.id, scanId);

  // Every record that arrives (a refetch after any write included) resets the form.
  useEffect(() => {
    setForm(formOf(finding));
    setChanged(false);
    setReviewed(finding.isReviewed);
    setReason(finding.dismissedRationale ?? "");
  }, [finding]);

  const edit = (patch: Partial<OverrideForm>) => {
    setForm((current) => ({ ...current, ...patch }));
    setChanged(true);
  };
  const pending = form.severity ?? finding.originalSeverity;
  const { previous, next, counter } = neighbours(navList, finding.id);
  const open = (id: string | null) => {
    if (id) nav().navigateTo({ page: "finding-detail", findingId: id });
  };
  const goBack = () => {
    const state = nav();
    const { findingsClient: client, findingsEngagement: engagement, findingsScan: scan } = state;
    if (source === "triage") state.navigateTo({ page: "triage" });
    else if (client && engagement && scan) state.openScan("findings", client, engagement, scan);
    else state.navigateTo({ page: "findings" });
  };

  const saveChanges = () =>
    update.mutate(form, {
      onSuccess: () => {
        setChanged(false);
        showChangesSaved();
      },
    });
  const review = () => toggleReviewed.mutate(undefined);

  // The dismiss panel, however opened (D or its button), takes the focus into its reason field so
  // that the reason can be typed at once; Escape closes it like anything else laid over the page.
  const dismissOpen = dismissing && !finding.isDismissed;
  useEffect(() => {
    if (dismissOpen) dismissReason.current?.focus();
  }, [dismissOpen]);
  useEscape(dismissOpen ? () => setDismissing(false) : undefined);

  const canReview = !finding.isDismissed && !toggleReviewed.isPending;
  const canSave = changed && !update.isPending;
  useShortcuts({
    p: previous ? () => open(previous) : null,
    n: next ? () => open(next) : null,
    r: canReview ? review : null,
    d: !finding.isDismissed ? () => setDismissing(true) : null,
    s: canSave ? saveChanges : null,
  });

  return (
    <div className="flex flex-col h-full min-h-0">
      <FindingDetailHeader
        finding={finding}
        backLabel={source === "triage" ? "← Back to Triage" : "← Back to Findings"}
        onBack={goBack}
        pending={pending}
        reviewed={reviewed}
        title={form.title}
        onTitle={(title) => {
          edit({ title });
          hideChangesSaved();
        }}
        changed={changed}
        saving={update.isPending}
        onSave={saveChanges}
        changesSaved={changesSaved}
        reviewing={toggleReviewed.isPending}
        onReview={review}
        onToggleDismiss={() => setDismissing((open) => !open)}
        neighbours={{ previous, next, counter, open }}
      >
        {dismissOpen && (
          <DismissPanel
            inputRef={dismissReason}
            reason={reason}
            onReason={setReason}
            busy={dismiss.isPending}
            onConfirm={() => dismiss.mutate(reason, { onSuccess: () => setDismissing(false) })}
            onCancel={() => setDismissing(false)}
          />
        )}
      </FindingDetailHeader>
      {finding.isDismissed && <DismissedBanner findingId={finding.id} scanId={scanId} />}
      <div className="flex-1 min-h-0 overflow-y-auto">
        <div className="flex gap-6 p-6 pb-20 items-start">
          <div className="flex-1 min-w-0 flex flex-col gap-5">
            <SeverityPicker
              value={form.severity}
              pending={pending}
              onChange={(severity) => edit({ severity })}
            />
            <TextArea
              id="finding-description"
              label="Description"
              value={form.description}
              placeholder="Finding description..."
              onChange={(description) => edit({ description })}
            />
            <TextArea
              id="finding-recommendation"
              label="Recommendation"
              value={form.recommendation}
              placeholder="Remediation recommendation..."
              onChange={(recommendation) => edit({ recommendation })}
            />
            <NotesSection finding={finding} />
            <FindingEvidence finding={finding} />
          </div>
          <div className="w-70 shrink-0 sticky top-0">
            <TriagePanel
              finding={finding}
              scanId={scanId}
              clientId={client?.id ?? null}
              contacts={contacts.data ?? []}
              contactsFailure={
                contacts.error ? `Failed to load contacts: ${errorText(contacts.error)}` : null
              }
              history={history.data ?? []}
              historyFailure={
                history.error ? `Failed to load triage history: ${errorText(history.error)}` : null
              }
              onSaved={() => setReviewed(true)}
            />
          </div>
        </div>
      </div>
      <ShortcutHints
        available={{
          p: previous !== null,
          n: next !== null,
          r: !finding.isDismissed,
          d: !finding.isDismissed,
          s: changed,
        }}
      />
    </div>
  );
}
