import { Component, type ErrorInfo, type ReactNode } from "react";
import { frontendLog } from "../lib/log";

interface State {
  hasError: boolean;
  error: Error | null;
}

export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { hasError: false, error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { hasError: true, error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    const message = error instanceof Error ? error.message : String(error);
    const stack = info.componentStack ? info.componentStack.slice(0, 500) : "unknown";
    frontendLog.error(`React error boundary caught: ${message} | componentStack: ${stack}`);
  }

  private reload = () => {
    this.setState({ hasError: false, error: null });
    window.location.reload();
  };

  render() {
    if (!this.state.hasError) return this.props.children;
    return (
      <div
        style={{
          minHeight: "100vh",
          background: "#1E2A32",
          color: "#ede8e0",
          display: "flex",
          flexDirection: "column",
          alignItems: "center",
          justifyContent: "center",
          gap: 14,
          padding: 24,
          textAlign: "center",
        }}
      >
        <svg
          width="48"
          height="48"
          viewBox="0 0 24 24"
          fill="none"
          stroke="#ef4444"
          strokeWidth="2"
        >
          <circle cx="12" cy="12" r="10" />
          <line x1="12" y1="7" x2="12" y2="13" />
          <circle cx="12" cy="17" r="0.5" fill="#ef4444" />
        </svg>
        <h1 style={{ fontSize: 22, fontWeight: 700, margin: 0 }}>Something went wrong</h1>
        <p style={{ color: "#8A9BA8", maxWidth: 480, margin: 0 }}>
          An unexpected error occurred. If this keeps happening, enable Debug Mode in Configuration
          and export your logs for support.
        </p>
        <code
          style={{
            fontFamily: "ui-monospace, Menlo, Consolas, monospace",
            fontSize: 13,
            color: "#fca5a5",
            background: "#253640",
            padding: "6px 10px",
            borderRadius: 6,
          }}
        >
          {this.state.error?.message || "Unknown error"}
        </code>
        <button
          type="button"
          onClick={this.reload}
          style={{
            padding: "9px 18px",
            background: "#1F7A8A",
            color: "#ede8e0",
            border: "none",
            borderRadius: 8,
            fontWeight: 600,
            cursor: "pointer",
          }}
        >
          Reload Application
        </button>
      </div>
    );
  }
}
