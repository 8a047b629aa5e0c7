import { useEffect, useState } from "react";

// A short-lived "done" mark: shown for two seconds after `show()`.
export function useFlag(): [boolean, () => void, () => void] {
  const [on, setOn] = useState(false);
  useEffect(() => {
    if (!on) return;
    const timer = setTimeout(() => setOn(false), 2000);
    return () => clearTimeout(timer);
  }, [on]);
  return [on, () => setOn(true), () => setOn(false)];
}
