import logo from "../../../../assets/orvanta-labs-logo-dark.png";
import { Button } from "../../../../components/Button";
import { cx } from "../../../../lib/classNames";
import type { UserType } from "../onboardingSteps";
import { footerButton, StepFrame } from "./stepParts";
import type { Onboarding } from "./useOnboarding";

const userTypes: { type: UserType; title: string; text: string }[] = [
  {
    type: "consultant",
    title: "I'm a Security Consultant",
    text: "I work with multiple clients and need to manage findings, generate client-ready reports, and send remediation notifications.",
  },
  {
    type: "internal",
    title: "I'm an Internal Security Team",
    text: "I run vulnerability scans on my own environment and need to track findings, manage remediation, and report to stakeholders.",
  },
];

// Who the user is: a consultant or an internal team, which sets the wording of the later steps.
export function WelcomeStep({ wizard }: { wizard: Onboarding }) {
  const { error, userType, setUserType, saveUserType } = wizard;
  return (
    <StepFrame
      error={error}
      footer={
        <>
          <span />
          <Button disabled={userType === null} onClick={saveUserType} className={footerButton}>
            Get Started
          </Button>
        </>
      }
    >
      <div className="flex justify-center mb-4">
        <img src={logo} alt="OrvantaReport" width={96} height={96} className="rounded-[18px]" />
      </div>
      <h2 className="text-headline font-bold text-center m-0 mb-2">Welcome to OrvantaReport</h2>
      <p className="text-control text-fg-secondary text-center m-0 mb-5">
        A professional vulnerability management and reporting platform for penetration testers and
        internal security teams.
      </p>
      <div className="grid grid-cols-1 gap-3">
        {userTypes.map((choice) => (
          <Button
            variant="bare"
            key={choice.type}
            aria-pressed={userType === choice.type}
            onClick={() => setUserType(choice.type)}
            className={cx(
              "text-left p-4 rounded-card border cursor-pointer text-fg",
              userType === choice.type
                ? "border-accent bg-elevated"
                : "border-line bg-page hover:border-line-strong",
            )}
          >
            <div className="font-semibold text-item mb-1">{choice.title}</div>
            <div className="text-body text-fg-secondary">{choice.text}</div>
          </Button>
        ))}
      </div>
    </StepFrame>
  );
}
