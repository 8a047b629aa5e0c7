import logo from "../assets/orvanta-labs-logo-dark.png";

// The frame every screen will sit in: the sidebar on the left, the page on the right.
export function AppFrame() {
  return (
    <div className="flex h-screen overflow-hidden" style={{ background: "var(--bg-base)" }}>
      <aside
        className="flex w-60 shrink-0 flex-col gap-3 p-4"
        style={{ background: "var(--bg-sidebar)", borderRight: "1px solid var(--border-subtle)" }}
      >
        <div className="flex items-center gap-3">
          <img src={logo} alt="OrvantaReport" width={44} height={44} style={{ borderRadius: 10 }} />
          <span className="text-lg font-semibold" style={{ color: "var(--text-primary)" }}>
            OrvantaReport
          </span>
        </div>
      </aside>
      <main className="flex flex-1 flex-col items-center justify-center gap-4">
        <img src={logo} alt="OrvantaReport" width={96} height={96} style={{ borderRadius: 18 }} />
        <h1 className="text-2xl font-bold" style={{ color: "var(--text-primary)" }}>
          OrvantaReport
        </h1>
        <p style={{ color: "var(--text-secondary)" }}>Vulnerability reporting for consultants</p>
      </main>
    </div>
  );
}
