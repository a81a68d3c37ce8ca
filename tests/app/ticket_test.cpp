// The join ticket: decoding of one text, and the three roads by which a
// ticket arrives (start links, links opened while running, second starts).
#include "app/ticket.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "agent_fixture.h"

namespace kestova {
namespace {

// Twenty bytes is the shortest value accepted; k19, one byte shorter, is rejected.
const std::string k20 = "ABCDEFGHIJKLMNOPQRST";  // 20 bytes
const std::string k19 = "ABCDEFGHIJKLMNOPQRS";   // 19 bytes
// Seventeen bytes, so that a three-byte tail lands on exactly 20.
const std::string k17 = "ABCDEFGHIJKLMNOPQ";
// U+FFFD in UTF-8; it counts as three bytes toward the length.
const std::string kFFFD = "\xEF\xBF\xBD";

// name labels the generated test; ticket is nullopt where no ticket may be found.
struct ParseCase {
  const char* name;
  std::string text;
  std::optional<std::string> ticket;
};

class ParseJoinTicket : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseJoinTicket, Decodes) {
  const auto& c = GetParam();
  EXPECT_EQ(parse_join_ticket(c.text), c.ticket) << c.text;
}

// The length is counted in bytes after decoding: %FF becomes U+FFFD, so 17 + 3 = 20 is accepted,
// but 16 + 3 = 19 is not; "+" decodes to a blank and %2B to "+"; a "%" not followed by two hex
// digits stays literal; only the first "?" opens the query; "#" stays in the value; the parameter
// name must be exactly lower-case "t" at the start of a parameter, and the first t value of 20 or
// more bytes wins, whatever the scheme.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseJoinTicket,
    ::testing::Values(
        ParseCase{"twenty_bytes", "kestova://join?t=" + k20, k20},
        ParseCase{"nineteen_bytes", "kestova://join?t=" + k19, std::nullopt},
        ParseCase{"plus_is_blank", "kestova://j?t=ABCDEFGHIJ+KLMNOPQRS", "ABCDEFGHIJ KLMNOPQRS"},
        ParseCase{"escaped_plus_is_plus", "kestova://j?t=ABCDEFGHIJ%2BKLMNOPQRS", "ABCDEFGHIJ+KLMNOPQRS"},
        ParseCase{"upper_and_lower_hex", "kestova://j?t=%4a%4A" + k19.substr(0, 18), "JJ" + k19.substr(0, 18)},
        ParseCase{"stray_percent", "kestova://j?t=%zz" + k17, "%zz" + k17},
        ParseCase{"percent_at_end", "kestova://j?t=" + k19 + "%", k19 + "%"},
        ParseCase{"percent_one_hex_at_end", "kestova://j?t=" + k17 + "A%4", k17 + "A%4"},
        ParseCase{"percent_before_non_ascii", "kestova://j?t=" + k17 + "%한", k17 + "%한"},
        ParseCase{"ff_becomes_replacement", "kestova://j?t=" + k17 + "%FF", k17 + kFFFD},
        ParseCase{"replacement_counts_three_bytes", "kestova://j?t=" + k17.substr(1) + "%FF", std::nullopt},
        ParseCase{"truncated_sequence_is_one_replacement", "kestova://j?t=%E2%82" + k17 + "X", kFFFD + k17 + "X"},
        ParseCase{"overlong_lead_bytes_each_replaced", "kestova://j?t=%C0%80" + k17, kFFFD + kFFFD + k17},
        ParseCase{"encoded_utf8_kept", "kestova://j?t=%ED%95%9C" + k17, "한" + k17},
        ParseCase{"fragment_stays_in_value", "kestova://j?t=" + k17 + "A#xy", k17 + "A#xy"},
        ParseCase{"first_long_t_wins", "kestova://j?t=short&t=" + k20 + "&t=" + k19 + "Z", k20},
        ParseCase{"upper_case_name_ignored", "kestova://j?T=" + k20, std::nullopt},
        ParseCase{"encoded_name_ignored", "kestova://j?%74=" + k20, std::nullopt},
        ParseCase{"name_must_begin_the_parameter", "kestova://j?xt=" + k20, std::nullopt},
        ParseCase{"other_parameters_and_empty_ones", "kestova://j?a=1&&t=" + k20, k20},
        ParseCase{"no_question_mark", "kestova://j/t=" + k20, std::nullopt},
        ParseCase{"only_first_question_mark_starts_the_query", "kestova://j?x?t=" + k20, std::nullopt},
        ParseCase{"later_question_mark_is_value", "kestova://j?t=" + k19 + "?", k19 + "?"},
        ParseCase{"empty_value", "kestova://j?t=", std::nullopt},
        ParseCase{"scheme_not_looked_at", "https://x.example/?t=" + k20, k20},
        ParseCase{"plain_argument", "--minimized", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// "short" is skipped, the first 20-byte ticket is taken and the later 21-byte one is ignored; with
// only short tickets, or no URLs, the result is nullopt.
TEST(FindJoinTicket, FirstUrlThatYieldsOneWins) {
  EXPECT_EQ(find_join_ticket({"kestova://a?t=short", "kestova://b?t=" + k20, "kestova://c?t=" + k20 + "X"}), k20);
  EXPECT_EQ(find_join_ticket({"kestova://a", "kestova://b?t=x"}), std::nullopt);
  EXPECT_EQ(find_join_ticket({}), std::nullopt);
}

using TicketRoads = testing::AgentFixture;

// The three steps that bring main to the front, in the order the memory host logs them.
const std::vector<std::string> kFront = {"main unminimize []", "main show []", "main set_focus []"};

// The event's payload is null, so the ticket itself can only be read through take_join_ticket.
std::vector<std::string> with_event_then_front() {
  std::vector<std::string> v = {"* emit [\"join-ticket\",null]"};
  v.insert(v.end(), kFront.begin(), kFront.end());
  return v;
}

// Returns the command's JSON value, which is null when nothing is stored; the tests expect a
// second take to give null, so taking empties the slot.
Json take(host::memory::MemoryApp& app) {
  auto r = app.call("take_join_ticket", Json::object());
  EXPECT_TRUE(r.ok);
  return r.value;
}

// At start, the first link that yields a ticket is stored with no event and no window step.
TEST_F(TicketRoads, StartLinksStoreTheFirstTicketSilently) {
  app().set_start_links(std::optional<host::UrlList>(
      host::UrlList{"kestova://a?t=short", "kestova://b?t=" + k20, "kestova://c?t=" + k20 + "X"}));
  ASSERT_TRUE(run_setup());
  EXPECT_TRUE(ops().empty()) << "no event and no window operation at start";
  EXPECT_EQ(take(app()), k20);
  EXPECT_EQ(take(app()), nullptr);
}

// An error reading the start links is treated like having none: setup still succeeds and the
// deep-link handler is still installed.
TEST_F(TicketRoads, StartLinkErrorCountsAsNoLinksAndStillListens) {
  app().set_start_links(error("cannot read the command line"));
  ASSERT_TRUE(run_setup());
  EXPECT_EQ(take(app()), nullptr);
  ASSERT_TRUE(app().has_deep_link_handler());
  app().open_urls({"kestova://x?t=" + k20});
  EXPECT_EQ(take(app()), k20);
}

TEST_F(TicketRoads, NoStartLinks) {
  app().set_start_links(std::optional<host::UrlList>{});
  ASSERT_TRUE(run_setup());
  EXPECT_EQ(take(app()), nullptr);
  EXPECT_TRUE(app().has_deep_link_handler());
}

// A link opened while running stores the ticket, emits one event and only then unminimizes, shows
// and focuses main.
TEST_F(TicketRoads, LinkWhileRunningStoresAnnouncesAndBringsMainToFront) {
  ASSERT_TRUE(run_setup());
  app().window_state("main")->minimized = true;
  app().open_urls({"kestova://a?t=x", "kestova://b?t=" + k20});
  EXPECT_EQ(ops(), with_event_then_front());
  const auto* main = app().window_state("main");
  EXPECT_FALSE(main->minimized);
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->focused);
  EXPECT_EQ(take(app()), k20);
}

// A link without a usable ticket emits nothing but still brings main forward.
TEST_F(TicketRoads, LinkWithoutTicketOnlyBringsMainToFront) {
  ASSERT_TRUE(run_setup());
  app().open_urls({"kestova://a?t=short"});
  EXPECT_EQ(ops(), kFront);
  EXPECT_EQ(take(app()), nullptr);
}

// The second start is made without running setup and with args that hold no link.
TEST_F(TicketRoads, SecondStartWithoutLinkOnlyBringsMainToFront) {
  app().second_start({"agent.exe", "--flag"}, "/tmp");
  EXPECT_EQ(ops(), kFront);
  EXPECT_EQ(take(app()), nullptr);
}

// The newer ticket replaces the stored one; the later "LATER" link is ignored and only one event
// is emitted.
TEST_F(TicketRoads, SecondStartReplacesStoredTicketWithOneEvent) {
  app().set_start_links(std::optional<host::UrlList>(host::UrlList{"kestova://a?t=" + k20}));
  ASSERT_TRUE(run_setup());
  const std::string newer = k20 + "NEW";
  app().second_start({"agent.exe", "kestova://b?t=" + newer, "kestova://c?t=" + k20 + "LATER"}, "/");
  EXPECT_EQ(ops(), with_event_then_front());
  EXPECT_EQ(take(app()), newer);
  EXPECT_EQ(take(app()), nullptr);
}

// Whichever road reports last wins: the second start overwrites the ticket from the opened link.
TEST_F(TicketRoads, LaterReportReplacesEarlierOne) {
  ASSERT_TRUE(run_setup());
  app().open_urls({"kestova://a?t=" + k20});
  app().second_start({"kestova://b?t=" + k20 + "2"}, "");
  EXPECT_EQ(take(app()), k20 + "2");
}

// Failed steps are logged with "!" and their text, but each later step still runs.
TEST_F(TicketRoads, FailedEventAndWindowStepsAreDropped) {
  ASSERT_TRUE(run_setup());
  app().fail("*", "emit", "no pages");
  app().fail("main", "unminimize", "e1");
  app().fail("main", "show", "e2");
  app().open_urls({"kestova://b?t=" + k20});
  EXPECT_EQ(ops(), (std::vector<std::string>{"* emit [\"join-ticket\",null] !no pages", "main unminimize [] !e1",
                                             "main show [] !e2", "main set_focus []"}));
  EXPECT_EQ(take(app()), k20) << "the ticket stays stored when the event fails";
}

// Without a main window only the event is emitted and no error results.
TEST_F(TicketRoads, NoMainWindowIsNoError) {
  app().remove_window("main");
  app().second_start({"kestova://b?t=" + k20}, "");
  EXPECT_EQ(ops(), (std::vector<std::string>{"* emit [\"join-ticket\",null]"}));
  EXPECT_EQ(take(app()), k20);
}

// The "state" and "app" keys in the call's arguments are ignored; the stored ticket is still
// returned.
TEST_F(TicketRoads, PageArgumentsCannotReachTheInjectedState) {
  app().second_start({"kestova://b?t=" + k20}, "");
  auto r = app().call("take_join_ticket", Json{{"state", "forged"}, {"app", 1}});
  EXPECT_EQ(r.value, k20);
}

}  // namespace
}  // namespace kestova
