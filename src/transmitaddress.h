// The transmit client's address, from "Host:Port" as the settings give it: what it can
// connect to, what its console lines call it, and why it cannot be used. Only the form is
// checked here; whether the host resolves and answers is the channel's business.
#pragma once

#include <string>

namespace Quenrath {
namespace TamblorTransmit {

struct Address {
    std::string shown;    // host:port for the console lines, with brackets around an IPv6 host
    std::string target;   // the channel's target: an explicit "dns:///" one
    std::string problem;  // why the address cannot be used; empty when it can
};

// address: host, a colon, port (split at the last colon). The host may be a host name
// (dot-separated labels of 1 to 63 letters, digits, hyphens and underscores, at most 253
// characters in all, an optional final dot, the last label not all digits), an IPv4
// address, or an IPv6 address with or without brackets and with an optional zone.
Address parseAddress(const std::string& address);

}  // namespace TamblorTransmit
}  // namespace Quenrath
