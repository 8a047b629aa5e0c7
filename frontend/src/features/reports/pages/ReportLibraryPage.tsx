import { useQueryClient } from "@tanstack/react-query";
import { useState, type ReactNode } from "react";
import { Button } from "../../../components/Button";
import { Card } from "../../../components/Card";
import { ConfirmDialog } from "../../../components/ConfirmDialog";
import { DialogFrame } from "../../../components/DialogFrame";
import { Icon } from "../../../components/Icon";
import { Select } from "../../../components/Select";
import { labelClasses, TextField } from "../../../components/TextField";
import { cx } from "../../../lib/classNames";
import type { ReportTemplate } from "../../../lib/records";
import { navigationStore } from "../../../stores/navigationStore";
import { rememberSetting, useSettings } from "../../settings/api/settings";
import { deleteReportTemplate, saveReportTemplate, useReportTemplates } from "../api/reports";
import {
  builtinTemplateConfig,
  templateTypeLabel,
  templateTypeOptions,
} from "../components/templateTypes";

type Layout = "card" | "list";

// The template goes to the Generate Report page, which asks for a scan when none is chosen yet.
function chooseTemplate(template: ReportTemplate) {
  const nav = navigationStore.getState();
  nav.setSelectedTemplate({
    id: template.id,
    name: template.name,
    templateType: template.templateType,
  });
  const { reportClient: client, reportEngagement: engagement, reportScan: scan } = nav;
  if (client && engagement && scan) nav.openScan("report", client, engagement, scan);
  else if (scan) nav.navigateTo({ page: "report", scanId: scan.id });
  else {
    nav.setShowReportScanSelector(true);
    nav.navigateTo({ page: "report" });
  }
}

function BuiltinBadge() {
  return (
    <span className="inline-block py-0.5 px-1.5 rounded-chip bg-accent/20 text-accent text-caption font-semibold">
      Built-in
    </span>
  );
}

const small = "py-1.5 px-3 rounded-control text-body";

function TemplateCard({ template, onDelete }: { template: ReportTemplate; onDelete?: () => void }) {
  return (
    <Card className="p-4 flex flex-col gap-2" data-testid="template-card">
      <div className="flex items-start justify-between gap-2">
        <div className="font-bold text-item wrap-anywhere">{template.name}</div>
        {template.isBuiltin && <BuiltinBadge />}
      </div>
      {template.description && (
        <div className="text-body text-fg-secondary">{template.description}</div>
      )}
      <div className="flex gap-2 mt-auto pt-2">
        <Button onClick={() => chooseTemplate(template)} className={cx(small, "font-semibold")}>
          Use Template
        </Button>
        {onDelete && (
          <Button variant="danger" onClick={onDelete} className={small}>
            Delete
          </Button>
        )}
      </div>
    </Card>
  );
}

function TemplateTable({
  templates,
  custom,
  onDelete,
}: {
  templates: ReportTemplate[];
  custom: boolean;
  onDelete: (template: ReportTemplate) => void;
}) {
  const head = "text-left text-detail font-semibold text-fg-muted py-2 px-3";
  const cell = "py-2.5 px-3 text-control border-t border-line";
  return (
    <Card className="overflow-hidden">
      <table className="w-full [border-collapse:collapse]">
        <thead>
          <tr>
            <th className={head}>Name</th>
            <th className={head}>Description</th>
            <th className={head}>{custom ? "Base Type" : "Type"}</th>
            {custom && <th className={head}>Created</th>}
            <th className={head} />
          </tr>
        </thead>
        <tbody>
          {templates.map((template) => (
            <tr key={template.id} data-testid="template-row">
              <td className={cell}>
                <span className="font-semibold">{template.name}</span>{" "}
                {template.isBuiltin && <BuiltinBadge />}
              </td>
              <td
                className={cx(cell, "text-fg-secondary max-w-80 truncate")}
                title={template.description ?? undefined}
              >
                {template.description || "—"}
              </td>
              <td className={cell}>{templateTypeLabel(template.templateType)}</td>
              {custom && (
                <td className={cell}>{new Date(template.createdAt).toLocaleDateString()}</td>
              )}
              <td className={cx(cell, "text-right whitespace-nowrap")}>
                <Button
                  onClick={() => chooseTemplate(template)}
                  className={cx(small, "font-semibold")}
                >
                  Use
                </Button>
                {custom && (
                  <Button
                    variant="danger"
                    onClick={() => onDelete(template)}
                    className={cx(small, "ml-2")}
                  >
                    Delete
                  </Button>
                )}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </Card>
  );
}

interface Draft {
  name: string;
  description: string;
  type: string;
}

const emptyDraft: Draft = { name: "", description: "", type: "vulnerability_assessment" };

function CreateTemplateDialog({
  draft,
  onDraft,
  error,
  saving,
  onCancel,
  onBackdrop,
  onSave,
}: {
  draft: Draft;
  onDraft: (draft: Draft) => void;
  error: string | null;
  saving: boolean;
  onCancel: () => void;
  onBackdrop: () => void;
  onSave: () => void;
}) {
  return (
    <DialogFrame
      onDismiss={onBackdrop}
      onEscape={onCancel}
      role="dialog"
      aria-modal="true"
      aria-labelledby="create-template-title"
      className="bg-surface border-line-strong rounded-dialog max-w-115 w-full p-5 grid grid-cols-1 gap-3.5"
    >
      <h2 id="create-template-title" className="m-0 text-dialog font-bold">
        Create Custom Template
      </h2>
      <TextField
        id="template-name"
        label="Template Name"
        value={draft.name}
        placeholder="My Custom Template"
        autoFocus
        onChange={(name) => onDraft({ ...draft, name })}
      />
      <TextField
        id="template-description"
        label="Description"
        rows={3}
        value={draft.description}
        placeholder="Optional description..."
        onChange={(description) => onDraft({ ...draft, description })}
      />
      <div>
        <label htmlFor="template-base" className={labelClasses}>
          Base Template
        </label>
        <Select
          id="template-base"
          wide
          value={draft.type}
          onChange={(event) => onDraft({ ...draft, type: event.target.value })}
          className="w-full py-2 px-2.5 text-fg text-control"
        >
          {templateTypeOptions.map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </Select>
      </div>
      {error && (
        <div role="alert" className="text-body text-danger-fg">
          {error}
        </div>
      )}
      <div className="flex justify-end gap-2">
        <Button
          variant="outline"
          onClick={onCancel}
          className="py-1.75 px-3.5 rounded-control text-control"
        >
          Cancel
        </Button>
        <Button
          onClick={onSave}
          disabled={saving}
          className="py-1.75 px-3.5 rounded-control text-control font-semibold"
        >
          {saving ? "Saving..." : "Save Template"}
        </Button>
      </div>
    </DialogFrame>
  );
}

function LayoutButton({
  layout,
  shown,
  title,
  icon,
  onChoose,
}: {
  layout: Layout;
  shown: Layout;
  title: string;
  icon: "grid" | "list";
  onChoose: (layout: Layout) => void;
}) {
  return (
    <Button
      variant="bare"
      title={title}
      aria-label={title}
      aria-pressed={layout === shown}
      onClick={() => onChoose(layout)}
      className={cx(
        "w-8 h-8 flex items-center justify-center cursor-pointer border-none",
        layout === shown ? "bg-accent text-fg" : "bg-transparent text-fg-secondary hover:text-fg",
      )}
    >
      <Icon name={icon} />
    </Button>
  );
}

function Heading({ children, aside }: { children: ReactNode; aside?: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-3 mt-2">
      <h2 className="m-0 text-detail font-bold uppercase tracking-[0.08em] text-fg-secondary">
        {children}
      </h2>
      {aside}
    </div>
  );
}

export function ReportLibraryPage() {
  const templates = useReportTemplates();
  const settings = useSettings();
  const queryClient = useQueryClient();
  const [chosen, setChosen] = useState<Layout | null>(null);
  const [creating, setCreating] = useState(false);
  const [draft, setDraft] = useState<Draft>(emptyDraft);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<ReportTemplate | null>(null);

  const layout: Layout =
    chosen ?? (settings.data?.reportLibraryViewMode === "list" ? "list" : "card");
  const choose = (next: Layout) => {
    setChosen(next);
    rememberSetting(queryClient, "reportLibraryViewMode", next);
  };

  async function save() {
    if (draft.name.trim() === "") {
      setError("Template name is required.");
      return;
    }
    setSaving(true);
    setError(null);
    try {
      await saveReportTemplate(queryClient, {
        name: draft.name.trim(),
        description: draft.description.trim(),
        templateType: draft.type,
        config: builtinTemplateConfig(draft.type),
      });
      setCreating(false);
      setDraft(emptyDraft);
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : String(failure));
    } finally {
      setSaving(false);
    }
  }

  async function confirmDelete(template: ReportTemplate) {
    try {
      await deleteReportTemplate(queryClient, template.id);
    } catch (failure) {
      console.error("Failed to delete template:", failure);
    } finally {
      setDeleting(null);
    }
  }

  const all = templates.data ?? [];
  const builtin = all.filter((t) => t.isBuiltin);
  const custom = all.filter((t) => !t.isBuiltin);
  const grid = "grid grid-cols-[repeat(auto-fill,minmax(260px,1fr))] gap-3";

  return (
    <div className="p-6 flex flex-col gap-4 max-w-300">
      <header className="flex items-start justify-between gap-4">
        <div>
          <div className="text-caption font-bold uppercase tracking-[0.08em] text-fg-muted">
            Report Library
          </div>
          <h1 className="m-0 mt-0.5 text-title font-bold">Report Library</h1>
          <div className="text-control text-fg-secondary mt-0.5">
            Choose from built-in templates or create your own.
          </div>
        </div>
        <div className="flex border border-line-strong rounded-control overflow-hidden">
          <LayoutButton
            layout="card"
            shown={layout}
            title="Card view"
            icon="grid"
            onChoose={choose}
          />
          <LayoutButton
            layout="list"
            shown={layout}
            title="List view"
            icon="list"
            onChoose={choose}
          />
        </div>
      </header>

      {templates.isPending && <div className="text-fg-secondary">Loading templates...</div>}
      {templates.isError && <div className="text-danger-fg">Failed to load templates.</div>}

      {templates.data && (
        <>
          {builtin.length > 0 && (
            <>
              <Heading>Built-in Templates</Heading>
              {layout === "card" ? (
                <div className={grid}>
                  {builtin.map((t) => (
                    <TemplateCard key={t.id} template={t} />
                  ))}
                </div>
              ) : (
                <TemplateTable templates={builtin} custom={false} onDelete={setDeleting} />
              )}
            </>
          )}
          <Heading
            aside={
              <Button
                onClick={() => setCreating(true)}
                className="py-1.75 px-3.5 rounded-control text-body font-semibold"
              >
                + Create Custom Template
              </Button>
            }
          >
            Custom Templates
          </Heading>
          {custom.length === 0 ? (
            <div className="text-control text-fg-muted">
              No custom templates yet. Create one to get started.
            </div>
          ) : layout === "card" ? (
            <div className={grid}>
              {custom.map((t) => (
                <TemplateCard key={t.id} template={t} onDelete={() => setDeleting(t)} />
              ))}
            </div>
          ) : (
            <TemplateTable templates={custom} custom onDelete={setDeleting} />
          )}
        </>
      )}

      {creating && (
        <CreateTemplateDialog
          draft={draft}
          onDraft={setDraft}
          error={error}
          saving={saving}
          onCancel={() => {
            setCreating(false);
            setError(null);
          }}
          onBackdrop={() => setCreating(false)}
          onSave={() => void save()}
        />
      )}
      {deleting && (
        <ConfirmDialog
          title="Delete Template"
          message={`Delete "${deleting.name}"? This will permanently remove this custom template. This cannot be undone.`}
          confirmLabel="Delete Template"
          onConfirm={() => void confirmDelete(deleting)}
          onCancel={() => setDeleting(null)}
        />
      )}
    </div>
  );
}
