// Which "Host:Port" addresses the transmit client takes, how its lines and its channel
// name them, and why it refuses the others: the rules checked without a network.
#include <gtest/gtest.h>

#include "transmitaddress.h"
#include "transmitreport.h"

using Quenrath::TamblorTransmit::Address;
using Quenrath::TamblorTransmit::parseAddress;
using Quenrath::TamblorTransmit::unusableAddressLine;

namespace {

// count dot-separated labels of `length` letters each.
std::string labels(int count, int length) {
    std::string name;
    // Label i repeats the letter 'a' + i mod 26 and every label but the first gets a dot before
    // it, so labels(3, 63) is 63 a's, 63 b's and 63 c's joined by dots: 3 x 63 + 2 = 191
    // characters.
    for (int i = 0; i < count; ++i) name += (i ? "." : "") + std::string(length, static_cast<char>('a' + i % 26));
    return name;
}

// Every refusal of the host's form starts with this text; `neither` below adds the reason and the
// closing ")".
const std::string NEITHER = "the host is neither a host name, an IPv4 address nor an IPv6 address (";

}  // namespace

TEST(TransmitAddress, HostsAreTakenAsTheyAreWithBracketsAddedOrRefused) {
    // The 191 characters of labels(3, 63), one dot and 61 x's make 253, the longest host the cases
    // accept; one more character gives the 254-character case that is refused.
    const std::string name253 = labels(3, 63) + "." + std::string(61, 'x');  // 3 x 64 + 61
    ASSERT_EQ(name253.size(), 253u);
    const auto neither = [](const std::string& why) { return NEITHER + why + ")"; };
    // The offending character is quoted when it is printable ASCII and named by its byte
    // otherwise, as in the "byte 0xc3" and "byte 0x00" cases.
    const auto holds = [&](const std::string& c) {
        return neither(c + " is no letter, digit, hyphen, underscore or dot");
    };
    const std::string allDigits = "the last label is all digits, and it is no IPv4 address";
    struct Case {
        const char* what;
        std::string host;
        std::string shown;    // host as the lines show it; empty when refused
        std::string problem;  // for a refused one
    };
    // The NUL case builds its string with an explicit length of 11, so the NUL and the "x" after
    // it reach the parser; built from a C string, it would end at the NUL.
    const std::vector<Case> cases = {
        // As they are.
        {"an IPv4 address", "127.0.0.1", "127.0.0.1", ""},
        {"a host name", "localhost", "localhost", ""},
        {"a fully qualified name with its final dot", "tamblor.example.org.", "tamblor.example.org.", ""},
        {"hyphens and underscores, which resolvers look up", "resource_service-2", "resource_service-2", ""},
        {"labels of 63 characters, 253 in all", name253, name253, ""},
        {"a digit-only label that is not the last", "10.example", "10.example", ""},
        {"a name that is one of gRPC's schemes", "unix", "unix", ""},
        {"a bracketed IPv6 address", "[::1]", "[::1]", ""},
        {"a bracketed IPv6 address with an interface's zone", "[::1%lo]", "[::1%lo]", ""},
        {"a bracketed IPv6 address with a numeric zone", "[fe80::1%2]", "[fe80::1%2]", ""},
        // With brackets added.
        {"a bare IPv6 address", "::1", "[::1]", ""},
        {"a bare IPv4-mapped IPv6 address", "::ffff:127.0.0.1", "[::ffff:127.0.0.1]", ""},
        {"a bare IPv6 address with a zone", "fe80::1%lo", "[fe80::1%lo]", ""},
        // Refused.
        {"a colon in a name", "host:1:2", "", holds("\":\"")},
        {"a Unix socket path", "unix:/tmp/resource", "", holds("\":\"")},
        {"a space", "my host", "", holds("\" \"")},
        {"a letter outside ASCII", "b\xc3\xbc" "cher.example", "", holds("byte 0xc3")},
        {"a NUL after an address", std::string("127.0.0.1\0x", 11), "", holds("byte 0x00")},
        {"no closing bracket", "[::1", "", holds("\"[\"")},
        {"an empty label", "a..b", "", neither("a label is empty")},
        {"a leading dot", ".example", "", neither("a label is empty")},
        {"a dot alone", ".", "", neither("a label is empty")},
        {"a label of 64 characters", labels(1, 64) + ".example", "", neither("a label is longer than 63 characters")},
        {"an IPv4 address short of a part", "127.1", "", neither(allDigits)},
        {"an IPv4 address with a part above 255", "10.0.0.300", "", neither(allDigits)},
        {"a name of 254 characters", name253 + "x", "",
         "the host is 254 characters long, more than a host name can have (253)"},
        {"an IPv4 address in brackets", "[127.0.0.1]", "", "the host is in brackets but is no IPv6 address"},
        {"an empty zone", "[::1%]", "", "the zone of the IPv6 address is empty"},
        {"a zone that names no interface", "::1%nosuchif9", "",
         "the zone \"nosuchif9\" of the IPv6 address names no network interface"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case uses the same valid port, so each one tests only the host rules.
        const Address a = parseAddress(c.host + ":50051");
        EXPECT_EQ(a.problem, c.problem);
        // A refused address has no shown form or target to compare.
        if (!c.problem.empty()) continue;
        EXPECT_EQ(a.shown, c.shown + ":50051");
        std::string target = "dns:///" + c.shown + ":50051";
        if (target.find('%') != std::string::npos) target.insert(target.find('%') + 1, "25");  // a URI's escape
        EXPECT_EQ(a.target, target) << "an explicit scheme, so that \"unix\" is a name too";
    }
}

TEST(TransmitAddress, TheEmptyHostAndTheBadPortKeepTheirProblems) {
    const std::string badPort = "the port is not a whole number from 1 to 65535";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {":50051", "the host is empty"}, {"50051", badPort}, {"127.0.0.1:", badPort},
        {"127.0.0.1:0", badPort},         {"127.0.0.1:65536", badPort},  {"127.0.0.1:5x", badPort},
        {":0", "the host is empty"},  // the host first
    };
    // Each address is checked on its own, and the address is printed on failure so it is clear
    // which one failed.
    for (const auto& [address, problem] : cases) EXPECT_EQ(parseAddress(address).problem, problem) << address;
    // "050051" is 50051, which is within range, and the shown form keeps the digits as they were
    // written.
    EXPECT_EQ(parseAddress("127.0.0.1:050051").shown, "127.0.0.1:050051") << "leading zeros are a whole number";
}

TEST(TransmitAddress, TheRefusalLineIsOneLineAndShortensALongAddress) {
    const std::string problem = "a problem";
    const std::string tail = "; nothing is sent until Host and Port are corrected\n";
    // The newline and the DEL byte appear as \x0a and \x7f escapes, so the refusal stays on a
    // single line.
    EXPECT_EQ(unusableAddressLine("bad\nhost\x7f:1", problem),
              "[Grpc] cannot use the address \"bad\\x0ahost\\x7f:1\": a problem" + tail);

    const std::string eighty(80, 'h');
    EXPECT_EQ(unusableAddressLine(eighty, problem),
              "[Grpc] cannot use the address \"" + eighty + "\": a problem" + tail)
        << "80 characters are shown whole";

    const std::string longName = std::string(5000, 'h') + ":50051";
    const std::string line = unusableAddressLine(longName, problem);
    // 5000 h's and ":50051" make 5006 characters, which is over 80. The line therefore shows the
    // first 56 characters, "...", and the last 20 (14 h's and ":50051"), and then gives the whole
    // length in parentheses.
    EXPECT_EQ(line, "[Grpc] cannot use the address \"" + std::string(56, 'h') + "..." + std::string(14, 'h') +
                        ":50051\" (5006 characters): a problem" + tail);

    // Cut between the characters of UTF-8, never inside one (two bytes each here).
    std::string umlauts;
    for (int i = 0; i < 60; ++i) umlauts += "\xc3\xbc";
    const std::string cut = unusableAddressLine("x" + umlauts, problem);
    // The address is 1 + 60 x 2 = 121 bytes, and the count in parentheses is that byte length. The
    // head is 55 bytes ("x" and 27 two-byte characters) rather than 56, because the 56th byte
    // would fall inside a character. The tail of 20 bytes holds exactly 10 characters.
    EXPECT_NE(cut.find("\"x" + umlauts.substr(0, 54) + "..." + umlauts.substr(0, 20) + "\" (121 characters)"),
              std::string::npos)
        << cut;
}
