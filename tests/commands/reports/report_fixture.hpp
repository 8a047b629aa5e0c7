#pragma once

// The unlocked database with one client and engagement for the report-data commands, and the rows
// their tests build scans from.

#include "support/json_answers.hpp"
#include "support/unlocked_database.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

namespace orvanta::testing {

class ReportFixture : public ::testing::Test, public UnlockedDatabase {
protected:
    void SetUp() override
    {
        insert(client_row("client-1")
                   .set("name", "Acme")
                   .set("short_name", "ACME")
                   .set("contact_name", "Rita")
                   .set("contact_email", "rita@acme.example"));
        insert(engagement_row("engagement-1", "client-1")
                   .set("name", "Q1 Assessment")
                   .set("engagement_type", "external")
                   .set("reference_number", "REF-1")
                   .set("start_date", "2025-01-06")
                   .set("consultant_name", "Dana"));
    }

    void add_scan(std::string const& id, std::string const& created_at, int host_count, int finding_count,
                  std::string const& engagement = "engagement-1")
    {
        insert(scan_row(id, engagement)
                   .set("created_at", created_at)
                   .set("host_count", host_count)
                   .set("finding_count", finding_count));
    }

    void add_host(std::string const& id, std::string const& scan, SqlValue ip)
    {
        insert(host_row(id, scan).set("ip_address", std::move(ip)));
    }

    // A finding with a plugin id, a plugin name and an original severity; the rest set by the caller.
    TestRow finding(std::string const& id, std::string const& scan, SqlValue plugin_id, SqlValue plugin_name,
                    int severity)
    {
        return finding_row(id, scan)
            .set("plugin_id", std::move(plugin_id))
            .set("plugin_name", std::move(plugin_name))
            .set("original_severity", severity);
    }

    void link(std::string const& finding_id, std::string const& host_id, std::string const& port,
              std::string const& protocol = "tcp")
    {
        insert(finding_host_row(finding_id + "@" + host_id + ":" + port, finding_id, host_id)
                   .set("port", port)
                   .set("protocol", protocol)
                   .set("service_name", "svc"));
    }

    // Runs fn with foreign keys off, for rows the schema would refuse.
    template <class F>
    void without_foreign_keys(F&& fn)
    {
        exec("PRAGMA foreign_keys = OFF;");
        fn();
        exec("PRAGMA foreign_keys = ON;");
    }
};

// The engagement and client members of a report's scan block, as SetUp writes them.
inline nlohmann::json fixture_engagement_header()
{
    return {
        {"engagementName", "Q1 Assessment"},
        {"engagementType", "external"},
        {"referenceNumber", "REF-1"},
        {"startDate", "2025-01-06"},
        {"endDate", nullptr},
        {"consultantName", "Dana"},
        {"reviewerName", nullptr},
        {"clientName", "Acme"},
        {"clientShortName", "ACME"},
        {"clientContactName", "Rita"},
        {"clientContactEmail", "rita@acme.example"},
        {"clientIndustry", nullptr},
    };
}

// Links of one finding that share an address come in the database's order; the tests put them in port
// order so that a golden can name them.
inline nlohmann::json links_in_port_order(nlohmann::json finding_hosts)
{
    for (auto& [id, list] : finding_hosts.items()) {
        for (auto run = list.begin(); run != list.end();) {
            auto const end = std::find_if(run, list.end(), [&](nlohmann::json const& link) {
                return link["ipAddress"] != (*run)["ipAddress"];
            });
            std::sort(run, end,
                      [](nlohmann::json const& a, nlohmann::json const& b) { return a["port"] < b["port"]; });
            run = end;
        }
    }
    return finding_hosts;
}

} // namespace orvanta::testing
