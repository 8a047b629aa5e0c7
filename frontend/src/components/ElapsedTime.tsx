import { useEffect, useState } from "react";

// Whole seconds since it was first shown ("12 s"), for work that takes a while: it shows that the
// work goes on. It counts from its own mounting, so a fresh run starts again at 0.
export function ElapsedTime({ className }: { className?: string }) {
  const [started] = useState(() => Date.now());
  const [seconds, setSeconds] = useState(0);
  useEffect(() => {
    const tick = setInterval(() => setSeconds(Math.floor((Date.now() - started) / 1000)), 1000);
    return () => clearInterval(tick);
  }, [started]);
  return (
    <span data-testid="elapsed-time" className={className}>
      {seconds} s
    </span>
  );
}
