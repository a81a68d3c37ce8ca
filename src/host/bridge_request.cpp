/*
 * Reads one text from the page bridge as a call, a channel notice or an unreadable request. The
 * text is repaired, parsed without exceptions, and, when it does not parse, parsed again by a SAX
 * reader only to recover its id and error text, so that the caller can still be answered.
 * RequestPieces holds the pieces of long requests by id, within limits on how many and how many
 * bytes, until the last piece gives the whole text. That text then goes to read_pieced_request,
 * which checks that it is a call under the same id.
 */
#include "host/bridge_request.h"

#include "util/utf8.h"

namespace kestova::host {
namespace {

// Every UnreadableRequest text starts with this, the out-of-memory answers included.
constexpr std::string_view kPrefix = "invalid bridge request: ";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-16 unit of the escape "\uXXXX" that starts at `at`, if it is one.
std::optional<unsigned> unit_escape(std::string_view text, std::size_t at) {
  // The bounds check comes first, so that text[at + 1] and the four digits are never read past the
  // end.
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int d = hex_digit(text[i]);
    if (d < 0) return std::nullopt;
    unit = unit << 4 | static_cast<unsigned>(d);
  }
  return unit;
}

bool is_high(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// JSON.stringify writes a lone surrogate as its escape ("\ud83d"), which is
// well-formed JSON text that the JSON reader refuses. Inside strings, every
// escape of a surrogate that is not half of a pair becomes "\ufffd"; nothing
// else changes.
std::string replace_lone_surrogate_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // Outside strings every character is copied and only a quote changes state; inside, an
    // unescaped quote ends the string, and only backslashes go on below.
    if (!in_string || c != '\\') {
      if (c == '"') in_string = !in_string;
      out += c;
      ++i;
      continue;
    }
    const auto unit = unit_escape(text, i);
    if (!unit) {
      // Any other escape: copied whole, so that an escaped quote or
      // backslash never ends the string early.
      out.append(text.substr(i, 2));
      // A backslash that ends the text gives a one-character substr, and i then passes the end,
      // which ends the loop.
      i += 2;
      continue;
    }
    if (is_high(*unit)) {
      const auto next = unit_escape(text, i + 6);
      if (next && is_low(*next)) {
        out.append(text.substr(i, 12));
        i += 12;
        continue;
      }
    }
    if (is_high(*unit) || is_low(*unit)) out += "\\ufffd";
    else out.append(text.substr(i, 6));
    i += 6;
  }
  return out;
}

// Finds the top-level "id" of a text that does not parse, and the reader's
// description of what is wrong with it.
class IdSniffer final : public nlohmann::json_sax<Json> {
 public:
  // Set only when a top-level "id" key is followed by an unsigned number; an id of any other kind
  // resets it to nullopt, and a later duplicate "id" overwrites an earlier one.
  std::optional<std::uint64_t> id;
  std::string message;

  bool null() override { return value(std::nullopt); }
  bool boolean(bool) override { return value(std::nullopt); }
  bool number_integer(number_integer_t) override { return value(std::nullopt); }
  bool number_unsigned(number_unsigned_t v) override { return value(v); }
  bool number_float(number_float_t, const string_t&) override { return value(std::nullopt); }
  bool string(string_t&) override { return value(std::nullopt); }
  bool binary(binary_t&) override { return value(std::nullopt); }
  bool start_object(std::size_t) override { return open(); }
  bool key(string_t& k) override {
    // Only keys of the outermost object count; an "id" inside a nested object or array is at depth
    // 2 or more.
    at_id_ = depth_ == 1 && k == "id";
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  // Returning false stops the SAX pass at the first error; id keeps whatever was seen before it.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    message = e.what();
    // "[json.exception.parse_error.101] parse error at ..." → "parse error at ..."
    if (const auto end = message.find("] "); message.starts_with("[json.") && end != std::string::npos) {
      message.erase(0, end + 2);
    }
    return false;
  }

 private:
  bool value(std::optional<std::uint64_t> v) {
    if (depth_ == 1 && at_id_) id = v;
    at_id_ = false;
    return true;
  }
  // Calling value first means that an object or array given as the id clears it before the reader
  // descends.
  bool open() {
    (void)value(std::nullopt);
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  int depth_ = 0;
  bool at_id_ = false;
};

UnreadableRequest unreadable(std::optional<std::uint64_t> id, std::string_view why) {
  return UnreadableRequest{id, std::string(kPrefix) + std::string(why)};
}

}  // namespace

BridgeRequest read_bridge_request(std::string_view text) {
  try {
    // Lone surrogate escapes are replaced before parsing, because the JSON reader would refuse
    // them; parse with allow_exceptions false yields a discarded value in place of throwing.
    const std::string repaired = replace_lone_surrogate_escapes(utf8_lossy(text));
    Json request = Json::parse(repaired, nullptr, false);
    if (request.is_discarded()) {
      IdSniffer sniffer;
      (void)Json::sax_parse(repaired, &sniffer);
      return unreadable(sniffer.id, sniffer.message.empty() ? "not JSON" : sniffer.message);
    }
    if (!request.is_object()) return unreadable(std::nullopt, "not a JSON object");

    if (!request.contains("id")) {
      // Channel notices are read only when there is no "id" key; "channel_created" is tried first,
      // so an object with both keys is a ChannelCreated.
      for (const bool made : {true, false}) {
        const auto at = request.find(made ? "channel_created" : "channel_closed");
        if (at == request.end()) continue;
        // The id must be an unsigned integer from 1 to 0xFFFFFFFF, so that it fits uint32; e.g. 0,
        // 4294967296, -1 and 1.5 are all refused.
        if (!at->is_number_unsigned() || at->get<std::uint64_t>() == 0 || at->get<std::uint64_t>() > 0xFFFFFFFFu) {
          return unreadable(std::nullopt, "a channel id is a number from 1 to 4294967295");
        }
        const auto channel = static_cast<std::uint32_t>(at->get<std::uint64_t>());
        if (made) return ChannelCreated{channel};
        return ChannelClosed{channel};
      }
    }

    const auto id_at = request.find("id");
    // A negative, fractional or missing id cannot be answered, so the request is unreadable with
    // no id.
    if (id_at == request.end() || !id_at->is_number_unsigned()) {
      return unreadable(std::nullopt, "a call needs an unsigned integer id");
    }
    const auto id = id_at->get<std::uint64_t>();
    const auto cmd_at = request.find("cmd");
    if (cmd_at == request.end() || !cmd_at->is_string()) {
      return unreadable(id, "the command name must be a string");
    }
    // args defaults to an empty object; any JSON value given under "args" replaces it unchecked.
    BridgeCall call{id, cmd_at->get<std::string>(), Json::object()};
    if (const auto args_at = request.find("args"); args_at != request.end()) {
      call.args = std::move(*args_at);
    }
    return call;
  } catch (...) {
    // Only allocation can throw here; the call cannot be answered by id.
    return UnreadableRequest{std::nullopt, std::string(kPrefix) + "out of memory"};
  }
}

// The pieces were sent under `id`, so the answer must go to that id: an unreadable text takes it,
// and a call under another id, or a channel notice, is refused, e.g. "the pieces of call 7 hold
// call 9".
BridgeRequest read_pieced_request(std::uint64_t id, std::string_view text) {
  BridgeRequest request = read_bridge_request(text);
  if (const auto* call = std::get_if<BridgeCall>(&request); call && call->id == id) return request;
  if (auto* bad = std::get_if<UnreadableRequest>(&request)) {
    bad->id = id;
    return request;
  }
  try {
    const std::string held = std::holds_alternative<BridgeCall>(request)
                                 ? "call " + std::to_string(std::get<BridgeCall>(request).id)
                                 : std::string("a channel notice");
    return unreadable(id, "the pieces of call " + std::to_string(id) + " hold " + held);
  } catch (...) {
    return UnreadableRequest{id, std::string(kPrefix) + "out of memory"};
  }
}

RequestPieces::Step RequestPieces::add(std::uint64_t id, std::string_view piece, bool last) {
  auto at = pending_.find(id);
  // A refused id swallows its remaining pieces with an empty Step, and its entry goes only when
  // the last piece arrives.
  if (at != pending_.end() && at->second.refused) {
    if (last) pending_.erase(at);
    return {};
  }
  if (last) {
    // The last piece is not held: the request is read at once.
    if (at == pending_.end()) return {Step::Kind::Whole, std::string(piece)};
    std::string whole = std::move(at->second.text);
    bytes_ -= whole.size();
    pending_.erase(at);
    whole.append(piece);
    return {Step::Kind::Whole, std::move(whole)};
  }
  // A new id past the count limit is refused without an entry, so each further piece of it is
  // refused the same way.
  if (at == pending_.end() && pending_.size() >= kMaxPendingRequests) {
    return {Step::Kind::Refused,
            std::string(kPrefix) + "more than " + std::to_string(kMaxPendingRequests) + " requests in pieces at once"};
  }
  // Written as a subtraction so that bytes_ + piece.size() cannot overflow; it keeps bytes_ at or
  // below the limit, e.g. with limit 1000 and bytes_ 900, a 150-byte piece is refused.
  if (piece.size() > kMaxPendingRequestBytes - bytes_) {
    if (at == pending_.end()) at = pending_.emplace(id, Pending{}).first;
    // On refusal the id's held bytes are released at once, and the refused mark makes later pieces
    // be dropped.
    bytes_ -= at->second.text.size();
    at->second.text = std::string();
    at->second.refused = true;
    return {Step::Kind::Refused, std::string(kPrefix) + "the requests in pieces are longer than " +
                                     std::to_string(kMaxPendingRequestBytes) + " bytes"};
  }
  if (at == pending_.end()) at = pending_.emplace(id, Pending{}).first;
  at->second.text.append(piece);
  bytes_ += piece.size();
  return {};
}

// Forgets every held piece and every refused mark.
void RequestPieces::clear() {
  pending_.clear();
  bytes_ = 0;
}

}  // namespace kestova::host
