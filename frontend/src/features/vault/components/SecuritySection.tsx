import { useState } from "react";
import { Button } from "../../../components/Button";
import { FocusScope } from "../../../components/FocusScope";
import { SettingDivider, SettingRow } from "../../../components/SettingRow";
import { BackupCodePanel } from "./BackupCodePanel";
import { ChangePasswordForm, formButton } from "./ChangePasswordForm";

type Open = "none" | "change" | "backup";

// The master password and the backup code on the configuration page; at most one of the two forms
// is open, and closing one forgets everything typed into it.
export function SecuritySection() {
  const [open, setOpen] = useState<Open>("none");
  // The form closed last: the focus goes back to the button that opened it.
  const [closed, setClosed] = useState<Open>("none");
  const close = () => {
    setClosed(open);
    setOpen("none");
  };
  return (
    <FocusScope>
      <SettingRow
        title="Master Password"
        description="Change the password used to unlock OrvantaReport."
      >
        {open !== "change" && (
          <Button
            variant="outline"
            data-autofocus={closed === "change" || undefined}
            onClick={() => setOpen("change")}
            className={formButton}
          >
            Change
          </Button>
        )}
      </SettingRow>
      {open === "change" && (
        <div className="mt-3.5">
          <ChangePasswordForm onClose={close} />
        </div>
      )}
      <SettingDivider />
      <SettingRow
        title="Backup Code"
        description="View your backup code for emergency data recovery."
      >
        {open !== "backup" && (
          <Button
            variant="outline"
            data-autofocus={closed === "backup" || undefined}
            onClick={() => setOpen("backup")}
            className={formButton}
          >
            View
          </Button>
        )}
      </SettingRow>
      {open === "backup" && (
        <div className="mt-3.5">
          <BackupCodePanel onClose={close} />
        </div>
      )}
    </FocusScope>
  );
}
