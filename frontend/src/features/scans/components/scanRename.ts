// What leaving the rename field does: the name to save, or null when nothing is to be saved (the
// field then shows the current name again). Surrounding white space never reaches the stored name.
export function nameToSave(typed: string, current: string): string | null {
  const name = typed.trim();
  return name !== "" && name !== current ? name : null;
}
