// The ten template types a report is composed from, with the names the screens show for them.

export const templateTypeOptions = [
  { value: "vulnerability_assessment", label: "Vulnerability Assessment Report" },
  { value: "executive", label: "Executive Report" },
  { value: "vulnerabilities_table", label: "Vulnerabilities Table" },
  { value: "remediation", label: "Remediation Report" },
  { value: "findings_by_host", label: "Findings by Host" },
  { value: "host_summary_table", label: "Host Summary Table" },
  { value: "open_ports_report", label: "Open Ports Report" },
  { value: "actionable_findings", label: "Actionable Findings Table" },
  { value: "highest_cvss", label: "Highest CVSS Score Report" },
  { value: "vulnerability_age", label: "Vulnerability Age Report" },
] as const;

// The label of a type, or the type itself when it is not one of the ten.
export function templateTypeLabel(type: string): string {
  return templateTypeOptions.find((option) => option.value === type)?.label ?? type;
}

const sections = (...names: string[]) => JSON.stringify({ sections: names });

// The config stored with a new custom template of a base type. It is kept and shown, never read back
// for composing: a custom template composes exactly like its base type.
export function builtinTemplateConfig(type: string): string {
  switch (type) {
    case "executive":
      return sections("cover", "executive_summary", "severity_breakdown", "findings_table");
    case "remediation":
      return sections("cover", "remediation_actions");
    case "vulnerabilities_table":
    case "findings_by_host":
    case "host_summary_table":
    case "open_ports_report":
    case "actionable_findings":
    case "highest_cvss":
    case "vulnerability_age":
      return sections("cover", type);
    default:
      return sections(
        "cover",
        "executive_summary",
        "severity_breakdown",
        "findings_table",
        "detailed_findings",
        "host_inventory",
      );
  }
}
