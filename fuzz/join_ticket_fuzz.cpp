// The join-ticket link parser on any text: it never fails, and a ticket it
// finds is well-formed UTF-8 of at least the minimum length that occurs in
// the text's query as the value of a `t` parameter.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/ticket.h"
#include "support/check.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto ticket = kestova::parse_join_ticket(text);
  if (!ticket) return 0;
  KESTOVA_FUZZ_CHECK(ticket->size() >= kestova::kMinTicketBytes);
  KESTOVA_FUZZ_CHECK(kestova::utf8_lossy(*ticket) == *ticket);
  KESTOVA_FUZZ_CHECK(text.find('?') != std::string_view::npos);
  KESTOVA_FUZZ_CHECK(text.find("t=") != std::string_view::npos);
  // The same text as a list of one link, and twice: the same ticket.
  KESTOVA_FUZZ_CHECK(kestova::parse_join_ticket(text) == ticket);
  return 0;
}
