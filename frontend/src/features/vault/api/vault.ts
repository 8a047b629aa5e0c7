import { invoke } from "../../../lib/commands";

// The vault's calls are plain calls, not cached queries: each answer is used once by the screen that
// asked, and none may be repeated on its own.

export function checkBootstrapExists(): Promise<boolean> {
  return invoke("check_bootstrap_exists");
}

// Answers the new backup code.
export function createBootstrap(masterPassword: string): Promise<string> {
  return invoke("create_bootstrap", { masterPassword });
}

export function unlockWithPassword(masterPassword: string): Promise<null> {
  return invoke("unlock_with_password", { masterPassword });
}

export function unlockWithBackupCode(backupCode: string): Promise<null> {
  return invoke("unlock_with_backup_code", { backupCode });
}

export function changeMasterPassword(currentPassword: string, newPassword: string): Promise<null> {
  return invoke("change_master_password", { currentPassword, newPassword });
}

// Answers the backup code; the password is checked first.
export function getBackupCode(password: string): Promise<string> {
  return invoke("get_backup_code", { password });
}
