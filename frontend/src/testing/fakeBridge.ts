import { setTransport, type CommandArgs } from "../lib/invoke";

export type FakeHandler = (args: CommandArgs) => unknown;

export interface FakeBridge {
  calls: { command: string; args: CommandArgs }[];
  restore: () => void;
}

// Answers calls from a table of handlers, as the back end would: a handler's return value resolves
// the call, a thrown value rejects it, and an unknown name is rejected with the shell's text.
export function installFakeBridge(handlers: Record<string, FakeHandler> = {}): FakeBridge {
  const calls: FakeBridge["calls"] = [];
  setTransport(async (command, args) => {
    calls.push({ command, args });
    const handler = handlers[command];
    if (!handler) throw `Command ${command} not found`;
    return handler(args);
  });
  return { calls, restore: () => setTransport(null) };
}

// The back end's answer to a read that meets a damaged page of the database file.
export const damagedDatabase =
  "The database file is damaged: part of it cannot be read. The log has the detail.";
