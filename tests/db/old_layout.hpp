/*
 * Holds one SQL script that turns an empty database into one with the older layout, so that a test
 * can run the schema step on it and compare what comes out. Tables and rows are written parent
 * first, ending with finding_host and triage_history, which refer to finding. A test passes the
 * script to execute_batch on a freshly opened file, before initialize_schema. The script sets no
 * user_version, and SQLite reads that as 0 in a new file. It uses plain CREATE TABLE, so running
 * it twice on one file, or after initialize_schema, fails.
 */
#pragma once

// A database as an older version of the program left it: user_version 0, a `finding` table without
// the severity constraints or the latest columns, two findings with their triage history.

namespace orvanta::testing {

// The two findings form opposites: f1 fills consultant_severity, cvss_score, notes and
// triage_status, while f2 leaves the same columns NULL, so a copy has to carry both. The finding
// table stops at emailed_to, its 33rd column, and original_severity has no CHECK, so a value such
// as 9 can be stored here. Both findings own a history row, th1 and th2, which ON DELETE CASCADE
// would remove along with them; finding_host has no cascade. Tests compare these ids and values
// literally, so a change here has to be matched there.
inline constexpr char const* old_layout_sql = R"sql(
CREATE TABLE client (id TEXT PRIMARY KEY, name TEXT NOT NULL, short_name TEXT, contact_name TEXT, contact_email TEXT, industry TEXT, logo_path TEXT, notes TEXT, is_deleted INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE TABLE engagement (id TEXT PRIMARY KEY, client_id TEXT NOT NULL, name TEXT NOT NULL, engagement_type TEXT, reference_number TEXT, start_date TEXT, end_date TEXT, status TEXT NOT NULL DEFAULT 'active', scope_description TEXT, methodology TEXT, constraints TEXT, consultant_name TEXT, reviewer_name TEXT, is_deleted INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, FOREIGN KEY (client_id) REFERENCES client(id));
CREATE TABLE scan (id TEXT PRIMARY KEY, engagement_id TEXT NOT NULL, name TEXT NOT NULL, file_path TEXT, file_hash TEXT, scanner_type TEXT NOT NULL DEFAULT 'nessus', scanner_version TEXT, scan_start TEXT, scan_end TEXT, host_count INTEGER NOT NULL DEFAULT 0, finding_count INTEGER NOT NULL DEFAULT 0, status TEXT NOT NULL DEFAULT 'pending', is_deleted INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, FOREIGN KEY (engagement_id) REFERENCES engagement(id));
CREATE TABLE host (id TEXT PRIMARY KEY, scan_id TEXT NOT NULL, ip_address TEXT, hostname TEXT, fqdn TEXT, operating_system TEXT, mac_address TEXT, netbios_name TEXT, host_type TEXT, finding_count_critical INTEGER NOT NULL DEFAULT 0, finding_count_high INTEGER NOT NULL DEFAULT 0, finding_count_medium INTEGER NOT NULL DEFAULT 0, finding_count_low INTEGER NOT NULL DEFAULT 0, finding_count_info INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, FOREIGN KEY (scan_id) REFERENCES scan(id));
CREATE TABLE finding (id TEXT PRIMARY KEY, scan_id TEXT NOT NULL, plugin_id TEXT, plugin_name TEXT, reference_number TEXT, original_title TEXT, consultant_title TEXT, original_description TEXT, consultant_description TEXT, original_solution TEXT, consultant_solution TEXT, original_severity INTEGER NOT NULL DEFAULT 0, consultant_severity INTEGER, residual_severity INTEGER, severity_rationale TEXT, cvss_score REAL, cvss_vector TEXT, cve_references TEXT, plugin_output TEXT, is_reviewed INTEGER NOT NULL DEFAULT 0, is_dismissed INTEGER NOT NULL DEFAULT 0, dismissed_rationale TEXT, is_deleted INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, notes TEXT, triage_status TEXT, triage_priority TEXT, triage_notes TEXT, risk_note TEXT, emailed_at TEXT, emailed_by TEXT, emailed_to TEXT, FOREIGN KEY (scan_id) REFERENCES scan(id));
CREATE TABLE finding_host (id TEXT PRIMARY KEY, finding_id TEXT NOT NULL, host_id TEXT NOT NULL, port TEXT, protocol TEXT, service_name TEXT, created_at TEXT NOT NULL, FOREIGN KEY (finding_id) REFERENCES finding(id), FOREIGN KEY (host_id) REFERENCES host(id));
CREATE TABLE triage_history (id TEXT PRIMARY KEY, finding_id TEXT NOT NULL, event_type TEXT NOT NULL, old_value TEXT, new_value TEXT, changed_at TEXT NOT NULL DEFAULT (datetime('now')), FOREIGN KEY (finding_id) REFERENCES finding(id) ON DELETE CASCADE);
INSERT INTO client (id, name, created_at, updated_at) VALUES ('c1', 'Client', 't', 't');
INSERT INTO engagement (id, client_id, name, created_at, updated_at) VALUES ('e1', 'c1', 'Engagement', 't', 't');
INSERT INTO scan (id, engagement_id, name, created_at, updated_at) VALUES ('s1', 'e1', 'Scan', 't', 't');
INSERT INTO host (id, scan_id, ip_address, created_at, updated_at) VALUES ('h1', 's1', '10.0.0.1', 't', 't');
INSERT INTO finding (id, scan_id, original_title, original_severity, consultant_severity, cvss_score, notes, triage_status, created_at, updated_at)
    VALUES ('f1', 's1', 'First', 4, 3, 9.8, 'note one', 'open', 't1', 'u1'),
           ('f2', 's1', 'Second', 0, NULL, NULL, NULL, NULL, 't2', 'u2');
INSERT INTO finding_host (id, finding_id, host_id, port, created_at) VALUES ('fh1', 'f1', 'h1', '443', 't');
INSERT INTO triage_history (id, finding_id, event_type, old_value, new_value) VALUES ('th1', 'f1', 'status', NULL, 'open'), ('th2', 'f2', 'status', NULL, 'closed');
)sql";

} // namespace orvanta::testing
