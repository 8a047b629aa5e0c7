import { useRef, type HTMLAttributes } from "react";
import { useFocusLanding } from "./focusLanding";

// A form's box on a page: when its content changes under the focus (a failure, a busy state that
// ends, a part that closes), the focus lands where the user goes on in it (components/focusLanding).
export function FocusScope(props: HTMLAttributes<HTMLDivElement>) {
  const ref = useRef<HTMLDivElement>(null);
  useFocusLanding(ref);
  return <div ref={ref} {...props} />;
}
