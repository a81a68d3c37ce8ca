#include "app/ticket.h"

#include "util/utf8.h"

namespace kestova {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Byte-wise percent decoding: "%XX" with two hex digits is one byte, "+" is
// a blank, every other byte (a stray "%" included) stays as it is.
std::string percent_decode(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '%' && i + 2 < value.size()) {
      const int hi = hex_value(value[i + 1]);
      const int lo = hex_value(value[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += c == '+' ? ' ' : c;
  }
  return out;
}

void store(host::App& app, std::string ticket) { app.state<JoinTicket>().ticket.replace(std::move(ticket)); }

// Stores the ticket and, with the lock released, tells the pages.
void store_and_announce(host::App& app, std::string ticket) {
  store(app, std::move(ticket));
  (void)app.emit("join-ticket", nullptr);
}

}  // namespace

std::optional<std::string> parse_join_ticket(std::string_view text) {
  const auto mark = text.find('?');
  if (mark == std::string_view::npos) return std::nullopt;
  // The fragment is not cut off: it stays part of the last parameter.
  std::string_view rest = text.substr(mark + 1);
  for (;;) {
    const auto amp = rest.find('&');
    const std::string_view param = rest.substr(0, amp);
    if (param.starts_with("t=")) {
      std::string ticket = utf8_lossy(percent_decode(param.substr(2)));
      if (ticket.size() >= kMinTicketBytes) return ticket;
    }
    if (amp == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(amp + 1);
  }
}

std::optional<std::string> find_join_ticket(const host::UrlList& urls) {
  for (const auto& url : urls) {
    if (auto ticket = parse_join_ticket(url)) return ticket;
  }
  return std::nullopt;
}

Status setup_app(host::App& app) {
  auto links = app.deep_link_current();  // an error counts as no links
  if (links.ok() && links.value()) {
    for (const auto& link : *links.value()) {
      if (auto ticket = parse_join_ticket(link)) {
        store(app, std::move(*ticket));  // the main page takes it when it mounts
        break;
      }
    }
  }
  app.deep_link_on_open_url([&app](const host::UrlList& urls) { on_deep_link_urls(app, urls); });
  return {};
}

void on_deep_link_urls(host::App& app, const host::UrlList& urls) {
  if (auto ticket = find_join_ticket(urls)) store_and_announce(app, std::move(*ticket));
  bring_main_to_front(app);
}

void on_second_instance(host::App& app, const std::vector<std::string>& args, const std::string& /*cwd*/) {
  for (const auto& arg : args) {
    if (auto ticket = parse_join_ticket(arg)) {
      store_and_announce(app, std::move(*ticket));
      break;
    }
  }
  bring_main_to_front(app);
}

Json take_join_ticket(JoinTicket& state) {
  std::optional<std::string> taken = state.ticket.with_locked([](std::optional<std::string>& t) {
    std::optional<std::string> out = std::move(t);
    t.reset();
    return out;
  });
  if (!taken) return nullptr;
  return *taken;
}

void bring_main_to_front(host::App& app) {
  auto main = app.get_window("main");
  if (!main) return;
  (void)main->unminimize();
  (void)main->show();
  (void)main->set_focus();
}

}  // namespace kestova
