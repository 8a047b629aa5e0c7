import type { StateCreator } from "zustand";
import type { NavigationState } from "./types";

export type SliceCreator<Slice> = StateCreator<NavigationState, [], [], Slice>;
type Set = Parameters<SliceCreator<unknown>>[0];

// A setter that replaces one field.
export function fieldSetter<K extends keyof NavigationState>(set: Set, key: K) {
  return (value: NavigationState[K]) => set({ [key]: value } as Pick<NavigationState, K>);
}
