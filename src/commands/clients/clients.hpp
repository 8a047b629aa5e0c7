/*
 * Declares the client commands and the arguments they take. Each argument struct carries a
 * `fields` tuple that ties a JSON key to a member, so generic code can fill the struct without
 * knowing it; the command then receives the filled struct together with the shared application
 * state. The keys are the contract with the caller and differ from the member names in places, so
 * renaming a member is harmless while renaming a key is not.
 */
#pragma once

#include "commands/support/record_shape.hpp"
#include "core/command_args.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"
#include "state/app_state.hpp"

#include <optional>
#include <string>
#include <tuple>

namespace orvanta {

// What the client commands answer: a client, a contact, a severity level, a classification marking.
extern RecordShape const client_record;
extern RecordShape const client_contact_record;
extern RecordShape const severity_level_record;
extern RecordShape const classification_marking_record;

// The most logo text a client may carry, in bytes of its UTF-8 form.
inline constexpr std::size_t max_client_logo_bytes = 2'097'152;

// Only the name is mandatory by type. The email subject prefix is absent here and is set through
// UpdateClientArgs.
struct CreateClientArgs {
    std::string name;
    std::optional<std::string> short_name, contact_name, contact_email, industry, notes, ticket_system_email;
    // The tuple has to follow the members it points to, because a static member's initialiser sees
    // only what the class has declared so far.
    static constexpr auto fields = std::tuple{
        arg("name", &CreateClientArgs::name),
        arg("shortName", &CreateClientArgs::short_name),
        arg("contactName", &CreateClientArgs::contact_name),
        arg("contactEmail", &CreateClientArgs::contact_email),
        arg("industry", &CreateClientArgs::industry),
        arg("notes", &CreateClientArgs::notes),
        arg("ticketSystemEmail", &CreateClientArgs::ticket_system_email),
    };
};

// Describes the complete new state, not a set of changes: update_client writes each of these
// values except the id, which selects the row.
struct UpdateClientArgs {
    std::string id, name;
    std::optional<std::string> short_name, contact_name, contact_email, industry, notes, ticket_system_email,
        email_subject_prefix;
    static constexpr auto fields = std::tuple{
        arg("id", &UpdateClientArgs::id),
        arg("name", &UpdateClientArgs::name),
        arg("shortName", &UpdateClientArgs::short_name),
        arg("contactName", &UpdateClientArgs::contact_name),
        arg("contactEmail", &UpdateClientArgs::contact_email),
        arg("industry", &UpdateClientArgs::industry),
        arg("notes", &UpdateClientArgs::notes),
        arg("ticketSystemEmail", &UpdateClientArgs::ticket_system_email),
        arg("emailSubjectPrefix", &UpdateClientArgs::email_subject_prefix),
    };
};

// Shared by delete_client and delete_client_contact, so the id names a client in one and a contact
// in the other.
struct IdArgs {
    std::string id;
    static constexpr auto fields = std::tuple{arg("id", &IdArgs::id)};
};

// Separate from IdArgs because the JSON key is "clientId", not "id".
struct ClientIdArgs {
    std::string client_id;
    static constexpr auto fields = std::tuple{arg("clientId", &ClientIdArgs::client_id)};
};

// The size limit applies to the length of logo_base64 as sent, before any decoding.
struct SaveClientLogoArgs {
    std::string client_id, logo_base64;
    static constexpr auto fields = std::tuple{
        arg("clientId", &SaveClientLogoArgs::client_id),
        arg("logoBase64", &SaveClientLogoArgs::logo_base64),
    };
};

// The owning client is chosen here, once; UpdateClientContactArgs has no field to change it.
struct CreateClientContactArgs {
    std::string client_id, name;
    std::optional<std::string> email, role, phone;
    static constexpr auto fields = std::tuple{
        arg("clientId", &CreateClientContactArgs::client_id), arg("name", &CreateClientContactArgs::name),
        arg("email", &CreateClientContactArgs::email),        arg("role", &CreateClientContactArgs::role),
        arg("phone", &CreateClientContactArgs::phone),
    };
};

// `id` is the contact's own id, not the client's.
struct UpdateClientContactArgs {
    std::string id, name;
    std::optional<std::string> email, role, phone;
    static constexpr auto fields = std::tuple{
        arg("id", &UpdateClientContactArgs::id),       arg("name", &UpdateClientContactArgs::name),
        arg("email", &UpdateClientContactArgs::email), arg("role", &UpdateClientContactArgs::role),
        arg("phone", &UpdateClientContactArgs::phone),
    };
};

// Clients
Result<JsonText> get_clients(AppState& state);
// Answers the new id as a plain string, where create_client_contact answers a whole record.
Result<std::string> create_client(AppState& state, CreateClientArgs const& args);
Result<JsonText> update_client(AppState& state, UpdateClientArgs const& args);
// Also deletes the client's engagements, scans, hosts, findings and contacts.
Result<void> delete_client(AppState& state, IdArgs const& args);

// Logo
Result<JsonText> save_client_logo(AppState& state, SaveClientLogoArgs const& args);
// Answers the client as stored after the change, like save_client_logo.
Result<JsonText> remove_client_logo(AppState& state, ClientIdArgs const& args);

// Contacts
Result<JsonText> get_client_contacts(AppState& state, ClientIdArgs const& args);
Result<JsonText> create_client_contact(AppState& state, CreateClientContactArgs const& args);
Result<JsonText> update_client_contact(AppState& state, UpdateClientContactArgs const& args);
// Succeeds without a value, so the caller has to drop the contact from its own list.
Result<void> delete_client_contact(AppState& state, IdArgs const& args);

// Reference lists
Result<JsonText> get_severity_levels(AppState& state);
// Default markings first, then by name.
Result<JsonText> get_classification_markings(AppState& state);

} // namespace orvanta
