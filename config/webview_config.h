#pragma once
// The web-view part of the built-in configuration: the content security
// policy, the browser arguments and the page grant.
#include <string>
#include <string_view>

#include "host/context.h"

namespace kestova::config {

// The support server's host as built in (host[:port]).
std::string_view support_host();

// The policy for the given support host: six directives joined by "; ".
std::string content_security_policy(std::string_view support_host);

// The one browser-argument text of every web view.
std::string_view browser_arguments();

host::PageGrant page_grant();

}  // namespace kestova::config
