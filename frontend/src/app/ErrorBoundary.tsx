import { Component, type ErrorInfo, type ReactNode } from "react";
import { Button } from "../components/Button";
import { Icon } from "../components/Icon";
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
      <div className="min-h-screen bg-page text-fg flex flex-col items-center justify-center gap-3.5 p-6 text-center">
        <Icon name="alert" size={48} className="text-danger" />
        <h1 className="text-headline font-bold m-0">Something went wrong</h1>
        <p className="text-fg-secondary max-w-120 m-0">
          An unexpected error occurred. If this keeps happening, enable Debug Mode in Configuration
          and export your logs for support.
        </p>
        <code className="font-[ui-monospace,Menlo,Consolas,monospace] text-body text-danger-fg-pale bg-surface py-1.5 px-2.5 rounded-control">
          {this.state.error?.message || "Unknown error"}
        </code>
        <Button onClick={this.reload} className="py-2.25 px-4.5 rounded-card font-semibold">
          Reload Application
        </Button>
      </div>
    );
  }
}
