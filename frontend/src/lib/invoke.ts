// The page's one road to the back end. A call is posted to this window as a request message; the
// desktop shell's bridge (a script of its own that the page cannot reach) forwards it and posts the
// answer back under the same id. Commands of the program and the shell's own operations
// ("plugin:<module>|<operation>") travel the same way.

export type CommandArgs = Record<string, unknown>;

// Sends one call and settles with its answer: resolved with the command's value, rejected with the
// back end's error value (its text, exactly as the back end wrote it).
export type Transport = (command: string, args: CommandArgs) => Promise<unknown>;

export interface BridgeRequest {
  orvantaRequest: number;
  cmd: string;
  args: CommandArgs;
}

export interface BridgeReply {
  orvantaReply: number;
  ok?: unknown;
  err?: unknown;
}

function isBridgeReply(data: unknown): data is BridgeReply {
  return (
    typeof data === "object" &&
    data !== null &&
    typeof (data as { orvantaReply?: unknown }).orvantaReply === "number"
  );
}

interface Pending {
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

const pending = new Map<number, Pending>();
let nextRequestId = 1;
let listening = false;

function listenForReplies(): void {
  if (listening) return;
  listening = true;
  window.addEventListener("message", (event: MessageEvent) => {
    // Answers come only from this window itself, never from a frame inside it.
    if (event.source !== window || !isBridgeReply(event.data)) return;
    const reply = event.data;
    const waiting = pending.get(reply.orvantaReply);
    if (!waiting) return;
    pending.delete(reply.orvantaReply);
    if ("err" in reply) waiting.reject(reply.err);
    else waiting.resolve(reply.ok ?? null);
  });
}

export const bridgeTransport: Transport = (command, args) => {
  listenForReplies();
  const id = nextRequestId++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    const request: BridgeRequest = { orvantaRequest: id, cmd: command, args };
    window.postMessage(request, "/");
  });
};

let transport: Transport = bridgeTransport;

// Component tests put a fake bridge in place (see src/testing/fakeBridge.ts); null restores the real one.
export function setTransport(replacement: Transport | null): void {
  transport = replacement ?? bridgeTransport;
}

// The calls made while `watchCalls` runs its function, innermost watch last.
const watches: Promise<unknown>[][] = [];

// Runs `run` and gives back its value with every call it made before returning (the calls of an
// async function up to its first wait): what a button waits for before it acts again.
export function watchCalls<T>(run: () => T): { value: T; calls: Promise<unknown>[] } {
  const calls: Promise<unknown>[] = [];
  watches.push(calls);
  try {
    return { value: run(), calls };
  } finally {
    watches.pop();
  }
}

// Calls a command with its camelCase arguments (an empty object when it takes none).
export function invoke<T = unknown>(command: string, args: CommandArgs = {}): Promise<T> {
  const call = transport(command, args) as Promise<T>;
  for (const calls of watches) calls.push(call);
  return call;
}
