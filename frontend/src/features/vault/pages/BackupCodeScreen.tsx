import { useState } from "react";
import { Icon } from "../../../components/Icon";
import { Input } from "../../../components/TextField";
import { AuthOverlay, Heading, Lead, PrimaryButton } from "../components/authLayout";
import { BackupCodeBox } from "../components/BackupCodeBox";

export function BackupCodeScreen({
  backupCode,
  onComplete,
}: {
  backupCode: string;
  onComplete: () => void;
}) {
  const [confirmed, setConfirmed] = useState(false);
  return (
    <AuthOverlay width={480}>
      <div className="flex justify-center mb-4">
        <div className="w-16 h-16 rounded-[50%] bg-warning/15 flex items-center justify-center text-warning">
          <Icon name="key" size={30} />
        </div>
      </div>
      <Heading>Save Your Backup Code</Heading>
      <Lead>
        If you ever forget your master password, this code is the only way to recover your data.
        Store it somewhere safe — it cannot be recovered or regenerated.
      </Lead>
      <BackupCodeBox code={backupCode} />
      <div className="mt-3.5 py-2.5 px-3 rounded-card bg-warning/10 border border-warning/35 text-warning-fg text-body">
        Write this down or save it in a password manager. Without it, a forgotten password means
        permanent data loss.
      </div>
      <label className="flex items-center gap-2 mt-4 text-control cursor-pointer">
        <Input
          type="checkbox"
          checked={confirmed}
          onChange={(event) => setConfirmed(event.target.checked)}
          className="accent-accent w-4 h-4"
        />
        I have saved my backup code in a safe place
      </label>
      <PrimaryButton
        enabled={confirmed}
        busy={false}
        busyLabel=""
        onClick={() => confirmed && onComplete()}
      >
        Continue
      </PrimaryButton>
    </AuthOverlay>
  );
}
