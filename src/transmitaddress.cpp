#include "transmitaddress.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Quenrath {
namespace TamblorTransmit {

namespace {

constexpr size_t MAX_HOST = 253;  // characters of a host name, the longest usable host
constexpr size_t MAX_LABEL = 63;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool allDigits(const std::string& s) { return !s.empty() && std::all_of(s.begin(), s.end(), isDigit); }

// Underscores are no part of a host name by the letter of the rules, but resolvers look
// such names up all the same and some are served (a container's service name, an entry
// in /etc/hosts): refusing them would refuse hosts that answer.
bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '-' || c == '_';
}

// A character for a message: itself in quotes when it prints, its byte value otherwise.
std::string describe(char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) return std::string("\"") + c + "\"";
    char text[16];
    std::snprintf(text, sizeof text, "byte 0x%02x", byte);
    return text;
}

// inet_pton on the whole string: a NUL inside would end the C string early.
bool parses(int family, const std::string& text) {
    unsigned char bits[sizeof(in6_addr)];
    return text.find('\0') == std::string::npos && inet_pton(family, text.c_str(), bits) == 1;
}

// text without brackets: an IPv6 address, with or without "%zone".
bool isIpv6(const std::string& text) { return parses(AF_INET6, text.substr(0, text.find('%'))); }

// gRPC takes a zone that is a number or names an interface, and cannot connect otherwise.
std::string zoneProblem(const std::string& text) {
    const size_t percent = text.find('%');
    if (percent == std::string::npos) return {};
    const std::string zone = text.substr(percent + 1);
    if (zone.empty()) return "the zone of the IPv6 address is empty";
    if (allDigits(zone)) return {};
    if (zone.size() >= IF_NAMESIZE || zone.find('\0') != std::string::npos || if_nametoindex(zone.c_str()) == 0)
        return "the zone \"" + zone + "\" of the IPv6 address names no network interface";
    return {};
}

// What keeps host from being a host name, or nothing.
std::string hostNameProblem(std::string host) {
    for (char c : host)
        if (!isNameCharacter(c) && c != '.') return describe(c) + " is no letter, digit, hyphen, underscore or dot";
    if (host.back() == '.') host.pop_back();  // the final dot of a fully qualified name
    std::string label;
    for (size_t start = 0, dot = 0; dot != std::string::npos; start = dot + 1) {
        dot = host.find('.', start);
        label = host.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (label.empty()) return "a label is empty";
        if (label.size() > MAX_LABEL) return "a label is longer than 63 characters";
    }
    // Kept from host names so that none is taken for an address; the resolver looks
    // "127.1" or "10.0.0.300" up as a name, which nobody has.
    if (allDigits(label)) return "the last label is all digits, and it is no IPv4 address";
    return {};
}

// The library would take a port above 65535 modulo 65536 (70000 as 4464) and digits
// followed by letters as the digits, and send the frames there.
bool portIsUsable(const std::string& port) {
    long value = 0;
    for (char c : port) {
        if (!isDigit(c)) return false;
        value = std::min(value * 10 + (c - '0'), 65536L);
    }
    return !port.empty() && value >= 1 && value <= 65535;
}

std::string hostProblem(const std::string& host, std::string& shownHost) {
    if (host.size() > MAX_HOST)
        return "the host is " + std::to_string(host.size()) + " characters long, more than a host name can have (253)";
    shownHost = host;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        const std::string inner = host.substr(1, host.size() - 2);
        if (!isIpv6(inner)) return "the host is in brackets but is no IPv6 address";
        return zoneProblem(inner);
    }
    if (host.find(':') != std::string::npos && isIpv6(host)) {
        shownHost = "[" + host + "]";  // "::1:50051" would not tell the port from the address
        return zoneProblem(host);
    }
    if (parses(AF_INET, host)) return {};
    const std::string problem = hostNameProblem(host);
    if (problem.empty()) return {};
    return "the host is neither a host name, an IPv4 address nor an IPv6 address (" + problem + ")";
}

}  // namespace

Address parseAddress(const std::string& address) {
    const size_t colon = address.rfind(':');
    const std::string host = colon == std::string::npos ? address : address.substr(0, colon);
    const std::string port = colon == std::string::npos ? std::string() : address.substr(colon + 1);
    Address result;
    if (host.empty()) {
        result.problem = "the host is empty";
        return result;
    }
    if (!portIsUsable(port)) {
        result.problem = "the port is not a whole number from 1 to 65535";
        return result;
    }
    std::string shownHost;
    result.problem = hostProblem(host, shownHost);
    if (!result.problem.empty()) return result;
    result.shown = shownHost + ":" + port;
    // An explicit scheme: gRPC would read a host that names one of its schemes ("unix",
    // "ipv4", "dns") as that scheme. The target is a URI, so a zone's "%" is escaped.
    result.target = "dns:///";
    for (char c : result.shown) result.target += c == '%' ? std::string("%25") : std::string(1, c);
    return result;
}

}  // namespace TamblorTransmit
}  // namespace Quenrath
