// The choices of the library's forms, highest first.
export const severityOptions = [
  { value: 4, label: "Critical" },
  { value: 3, label: "High" },
  { value: 2, label: "Medium" },
  { value: 1, label: "Low" },
  { value: 0, label: "Informational" },
];

export { triagePriorityChoices as triagePriorityOptions } from "../../../components/statusStyles";
