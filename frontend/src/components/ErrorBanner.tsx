import { IconButton } from "./IconButton";

export function ErrorBanner({ message, onDismiss }: { message: string; onDismiss?: () => void }) {
  return (
    <div
      role="alert"
      className="flex items-start justify-between gap-3 py-2.5 px-3.5 bg-danger/10 border border-danger/30 rounded-control text-danger-fg-pale text-item"
    >
      <span className="wrap-anywhere">{message}</span>
      {onDismiss && (
        <IconButton
          label="Dismiss"
          onClick={onDismiss}
          className="text-inherit text-heading leading-none opacity-70 hover:opacity-100"
        >
          ×
        </IconButton>
      )}
    </div>
  );
}
