#pragma once
// The join ticket's roads: the links the agent was started with, links
// opened while it runs, second starts; and the command that hands the ticket
// to the main page.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/join_ticket.h"
#include "host/app.h"
#include "util/json.h"

namespace kestova {

// Shorter decoded `t` values are passed over.
inline constexpr std::size_t kMinTicketBytes = 20;

// The first `t` query parameter of `text` whose percent-decoded value ("+"
// read as a blank, ill-formed UTF-8 replaced by U+FFFD) has at least 20 bytes.
std::optional<std::string> parse_join_ticket(std::string_view text);

// The ticket of the first URL in the list that yields one.
std::optional<std::string> find_join_ticket(const host::UrlList& urls);

// The setup hook: stores the ticket of the start links (no event), then
// listens for links opened while running. Never fails.
Status setup_app(host::App& app);

// Links opened while running: stores and announces a ticket ("join-ticket",
// payload null), then brings "main" to the front either way.
void on_deep_link_urls(host::App& app, const host::UrlList& urls);

// A second start: the first argument that yields a ticket is stored and
// announced; "main" comes to the front either way. The working directory is
// not used.
void on_second_instance(host::App& app, const std::vector<std::string>& args, const std::string& cwd);

// Takes the ticket out (leaving none) and answers it as a JSON string, or null.
Json take_join_ticket(JoinTicket& state);

// Unminimizes, shows and focuses "main"; each step is attempted and every
// failure dropped. Nothing happens without a "main" window.
void bring_main_to_front(host::App& app);

}  // namespace kestova
