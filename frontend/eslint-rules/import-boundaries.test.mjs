// @vitest-environment node
import { RuleTester } from "eslint";
import { resolve } from "node:path";
import { describe, it } from "vitest";
import rule, { srcRoot } from "./import-boundaries.mjs";

RuleTester.describe = describe;
RuleTester.it = it;

const tester = new RuleTester({ languageOptions: { ecmaVersion: 2022, sourceType: "module" } });
const at = (file, code) => ({ code, filename: resolve(srcRoot, file) });
const refused = (file, code, message) => ({ ...at(file, code), errors: [{ message }] });

tester.run("import-boundaries", rule, {
  valid: [
    at("main.tsx", 'import { mountApp } from "./app/Root";'),
    at(
      "app/Sidebar.tsx",
      'import { ScanPickerDialog } from "../features/scans/components/ScanPickerDialog";',
    ),
    at(
      "features/scans/components/ScanPickerDialog.tsx",
      'import { useScans } from "../api/scans";',
    ),
    at(
      "features/scans/components/ScanPickerDialog.tsx",
      'import { useClients } from "../../clients/api/clients";',
    ),
    at(
      "features/vault/pages/UnlockScreen.tsx",
      'import { Spinner } from "../../../components/Spinner";',
    ),
    at("components/Spinner.tsx", 'import "../styles/tokens.css";'),
    at("components/HelpMenu.tsx", 'import { openUrl } from "../lib/shell";'),
    at("stores/navigationStore.ts", 'import { historyLimit } from "../lib/records";'),
    at("app/MainApp.test.tsx", 'import { installFakeBridge } from "../testing/fakeBridge";'),
    at("lib/commands.test.ts", 'const tables = import.meta.glob("../../../src/bridge/*.cpp");'),
    at("lib/commands.ts", 'import { invoke } from "./invoke";'),
  ],
  invalid: [
    refused(
      "components/Sidebar.tsx",
      'import { useSettings } from "../features/settings/api/settings";',
      "components/ must not import features/ (../features/settings/api/settings)",
    ),
    refused(
      "lib/log.ts",
      'export { Frame } from "../app/Frame";',
      "only main.tsx and the frame itself may import app/ (../app/Frame)",
    ),
    refused(
      "features/clients/pages/ClientsPage.tsx",
      'import { ScanPickerDialog } from "../../scans/components/ScanPickerDialog";',
      "features/clients may use features/scans only through its api/ (../../scans/components/ScanPickerDialog)",
    ),
    refused(
      "features/clients/pages/ClientsPage.tsx",
      'const screens = await import("../../../app/screens");',
      "only main.tsx and the frame itself may import app/ (../../../app/screens)",
    ),
    refused(
      "features/vault/pages/UnlockScreen.tsx",
      'import { installFakeBridge } from "../../../testing/fakeBridge";',
      "only tests may import testing/ (../../../testing/fakeBridge)",
    ),
    refused(
      "lib/commands.ts",
      'import { Spinner } from "../components/Spinner";',
      "lib/ must not import components/ (../components/Spinner)",
    ),
    refused(
      "stores/navigationStore.ts",
      'import { EmptyState } from "../components/EmptyState";',
      "stores/ must not import components/ (../components/EmptyState)",
    ),
  ],
});
