// The transmit client against a real Resource server in this process: the bytes each
// request carries on the wire, how frames are handed over and dropped, what a failing or
// vanishing service leads to, and that stop() always returns.
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <set>

#include <sys/un.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include "Quenrath.TamblorTransmit.pb.h"
#include "TransmitServiceProcess.h"
#include "TransmitTestServer.h"
#include "transmitclient.h"

using namespace transmittest;
using Quenrath::TamblorTransmit::Client;
using Quenrath::TamblorTransmit::DataReply;
using Quenrath::TamblorTransmit::DataRequest;
using Quenrath::TamblorTransmit::makeClient;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr size_t PAYLOAD_SIZE = 217088;  // BC5 of 512 x 424

Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 31 + seed + (i >> 9));
    return b;
}

struct Frame {
    std::string name;
    Bytes depth, flow;
    ofVec3f position, rotation, clipSize;
};

Frame defaultFrame() {
    return {"KinectV2", pattern(PAYLOAD_SIZE, 1), pattern(PAYLOAD_SIZE, 2), {0, 0, 0}, {0, 0, 0}, {8, 5, 8}};
}

// A small frame told apart from others by position.x.
Frame markedFrame(float mark) {
    Frame f{"KinectV2", pattern(64, 3), pattern(64, 4), {mark, 0, 0}, {0, 0, 0}, {8, 5, 8}};
    return f;
}

void sendFrame(Client& client, const Frame& f) {
    client.send(f.name, f.depth, f.flow, f.position, f.rotation, f.clipSize);
}

// The first frames after a client is made are dropped while the channel connects, so
// this hands the frame over again every 20 ms until the server has seen `calls` calls.
bool sendUntilReceived(Client& client, const ResourceServer& server, const Frame& f,
                       size_t calls, std::chrono::seconds bound = WAIT_BOUND) {
    return eventually(
        [&] {
            if (server.calls() >= calls) return true;
            sendFrame(client, f);
            std::this_thread::sleep_for(20ms);
            return server.calls() >= calls;
        },
        bound);
}

// Reference encoding of a request, written from the wire rules: field-number order,
// one-byte keys, varint lengths, little-endian floats, empty and zero fields left out.
std::string varint(uint64_t v) {
    std::string s;
    do {
        uint8_t b = v & 0x7f;
        v >>= 7;
        s.push_back(static_cast<char>(v ? (b | 0x80) : b));
    } while (v);
    return s;
}
std::string lengthField(int number, const std::string& data) {
    if (data.empty()) return "";
    return std::string(1, static_cast<char>(number << 3 | 2)) + varint(data.size()) + data;
}
std::string floatField(int number, float v) {
    if (v == 0.0f) return "";
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    std::string s(1, static_cast<char>(number << 3 | 5));
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(bits >> (8 * i)));
    return s;
}
std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }
std::string encode(const Frame& f) {
    return lengthField(1, f.name) + lengthField(2, str(f.depth)) + lengthField(4, str(f.flow)) +
           floatField(5, f.position.x) + floatField(6, f.position.y) + floatField(7, f.position.z) +
           floatField(8, f.rotation.x) + floatField(9, f.rotation.y) + floatField(10, f.rotation.z) +
           floatField(11, f.clipSize.x) + floatField(12, f.clipSize.y) + floatField(13, f.clipSize.z);
}

std::string hexHead(const std::string& s, size_t n = 48) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < std::min(n, s.size()); ++i) {
        out += digits[static_cast<uint8_t>(s[i]) >> 4];
        out += digits[static_cast<uint8_t>(s[i]) & 15];
        out += ' ';
    }
    return out + (s.size() > n ? "..." : "");
}

// A loopback port that takes connections (the system completes them) but never says a
// word: a channel to it stays connecting until gRPC's handshake gives up.
class SilentListener {
public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
    }
    ~SilentListener() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool listening() const { return port_ > 0; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
};

size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t total = 0, resident = 0;
    statm >> total >> resident;
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// A Unix-domain socket at `path` that counts the connections made to it.
class UnixListener {
public:
    explicit UnixListener(std::string path) : path_(std::move(path)) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (path_.size() >= sizeof(addr.sun_path)) return;
        std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::unlink(path_.c_str());
        listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
                     ::listen(fd_, 8) == 0;
    }
    ~UnixListener() {
        for (int c : accepted_) ::close(c);
        if (fd_ >= 0) ::close(fd_);
        ::unlink(path_.c_str());
    }
    UnixListener(const UnixListener&) = delete;
    UnixListener& operator=(const UnixListener&) = delete;

    bool listening() const { return listening_; }
    size_t connections() {
        for (int c; (c = ::accept(fd_, nullptr, nullptr)) >= 0;) accepted_.push_back(c);
        return accepted_.size();
    }

private:
    std::string path_;
    int fd_ = -1;
    bool listening_ = false;
    std::vector<int> accepted_;
};

}  // namespace

// ----------------------------------------------------------------------------------
// Wire form

TEST(TransmitWireForm, TheSchemaIsRegisteredWithItsNamesNumbersAndTypes) {
    using google::protobuf::FieldDescriptor;
    const auto* request = DataRequest::descriptor();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->full_name(), "Quenrath.TamblorTransmit.DataRequest");
    EXPECT_EQ(request->file()->name(), "Quenrath.TamblorTransmit.proto");
    EXPECT_EQ(request->file()->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO3);

    const FieldDescriptor::Type S = FieldDescriptor::TYPE_STRING, B = FieldDescriptor::TYPE_BYTES,
                                F = FieldDescriptor::TYPE_FLOAT;
    const std::vector<std::pair<std::string, FieldDescriptor::Type>> fields = {
        {"name", S},      {"depthHighData", B}, {"depthLowData", B}, {"velocityData", B},
        {"positionX", F}, {"positionY", F},     {"positionZ", F},    {"rotationX", F},
        {"rotationY", F}, {"rotationZ", F},     {"clipSizeX", F},    {"clipSizeY", F},
        {"clipSizeZ", F}, {"information", S}};
    ASSERT_EQ(request->field_count(), static_cast<int>(fields.size()));
    for (int i = 0; i < request->field_count(); ++i) {
        const FieldDescriptor* f = request->field(i);
        EXPECT_EQ(f->name(), fields[i].first);
        EXPECT_EQ(f->number(), i + 1) << f->name();
        EXPECT_EQ(f->type(), fields[i].second) << f->name();
        EXPECT_FALSE(f->is_repeated() || f->has_presence()) << f->name();
    }

    const auto* reply = DataReply::descriptor();
    ASSERT_EQ(reply->field_count(), 1);
    EXPECT_EQ(reply->full_name(), "Quenrath.TamblorTransmit.DataReply");
    EXPECT_EQ(reply->field(0)->name(), "result");
    EXPECT_EQ(reply->field(0)->number(), 1);
    EXPECT_EQ(reply->field(0)->type(), S);

    const auto* service = request->file()->FindServiceByName("Resource");
    ASSERT_NE(service, nullptr);
    ASSERT_EQ(service->method_count(), 1);
    const auto* method = service->method(0);
    EXPECT_EQ(method->full_name(), "Quenrath.TamblorTransmit.Resource.SendData");
    EXPECT_EQ(method->input_type(), request);
    EXPECT_EQ(method->output_type(), reply);
    EXPECT_FALSE(method->client_streaming() || method->server_streaming());
}

TEST(TransmitWireForm, MessagesFollowTheWireRules) {
    DataRequest request;
    EXPECT_EQ(request.SerializeAsString(), "") << "a default request is empty on the wire";

    request.set_positionx(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(request.SerializeAsString(), std::string("\x2d\x00\x00\xc0\x7f", 5))
        << "a NaN is not zero, so it is written: key and four bytes";

    DataReply reply;
    ASSERT_TRUE(reply.ParseFromString(replyWithUnknownField())) << "unknown fields are no error";
    EXPECT_EQ(reply.result(), "ok");
    EXPECT_EQ(reply.SerializeAsString(), replyWithUnknownField()) << "and are kept";

    ASSERT_TRUE(reply.ParseFromString(std::string("\x0a\x01" "a" "\x0a\x01" "b", 6)));
    EXPECT_EQ(reply.result(), "b") << "a later occurrence replaces an earlier one";

    EXPECT_FALSE(reply.ParseFromString(std::string("\x0a\x02\xc3\x28", 4)))
        << "a result that is not UTF-8 fails to parse";
}

TEST(TransmitWireForm, TheServerReceivesExactlyTheFrameItWasHanded) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Frame noDepth = defaultFrame();
    noDepth.depth.clear();
    Frame negativeZeros{"KinectV2", {}, pattern(PAYLOAD_SIZE, 5), {-0.0f, -0.0f, -0.0f},
                        {-0.0f, -0.0f, -0.0f}, {-0.0f, -0.0f, -0.0f}};
    Frame withNan = defaultFrame();
    withNan.position.x = nan;
    Frame moved = defaultFrame();
    moved.position = {1.5f, -2.0f, 0.0f};
    moved.rotation = {0.0f, 90.0f, -45.0f};

    struct Case {
        const char* what;
        Frame frame;
        size_t size;  // worked out by hand from the frame
    };
    const std::vector<Case> cases = {
        {"default settings: 10 + 2 x 217,092 + 15", defaultFrame(), 434209},
        {"empty depth: no depthHighData field", noDepth, 434209 - 217092},
        {"every float -0.0: left out like +0.0", negativeZeros, 10 + 217092},
        {"NaN position x: five bytes more", withNan, 434209 + 5},
        {"four non-zero position and rotation components", moved, 434209 + 4 * 5},
    };

    // A server per case: a call that stop() cut off may still reach its server later.
    CoutCapture out;
    std::string defaultFrameReceived;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResourceServer server;
        ASSERT_TRUE(server.started());
        {
            Client client(server.address());
            ASSERT_TRUE(sendUntilReceived(client, server, c.frame, 1));
            client.stop();
        }
        const std::string expected = encode(c.frame);
        ASSERT_EQ(expected.size(), c.size);
        auto requests = server.requests();
        auto methods = server.methods();
        for (size_t i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(methods[i], "/Quenrath.TamblorTransmit.Resource/SendData");
            EXPECT_EQ(requests[i].size(), c.size);
            EXPECT_TRUE(requests[i] == expected)
                << "received " << hexHead(requests[i]) << "\nexpected " << hexHead(expected);

            google::protobuf::UnknownFieldSet fields;
            ASSERT_TRUE(fields.ParseFromString(requests[i]));
            for (int f = 0; f < fields.field_count(); ++f) {
                EXPECT_NE(fields.field(f).number(), 3) << "depthLowData is never sent";
                EXPECT_NE(fields.field(f).number(), 14) << "information is never sent";
            }
        }
        if (defaultFrameReceived.empty()) defaultFrameReceived = requests.front();
    }

    // The default frame once more, read back as the service reads it.
    DataRequest received;
    ASSERT_TRUE(received.ParseFromString(defaultFrameReceived));
    const Frame f = defaultFrame();
    EXPECT_EQ(received.name(), "KinectV2");
    EXPECT_TRUE(received.depthhighdata() == str(f.depth));
    EXPECT_TRUE(received.velocitydata() == str(f.flow));
    EXPECT_EQ(received.depthlowdata(), "");
    EXPECT_EQ(received.information(), "");
    EXPECT_EQ(received.clipsizex(), 8.0f);
    EXPECT_EQ(received.clipsizey(), 5.0f);
    EXPECT_EQ(received.clipsizez(), 8.0f);

    EXPECT_EQ(out.text(), "") << "every call succeeded, and a reply with an unknown field is no failure";
}

// ----------------------------------------------------------------------------------
// Client behaviour

TEST(TransmitClient, EmptyFlowCreatesNoSlotAndIsNeverSent) {
    ResourceServer server;
    ASSERT_TRUE(server.started());
    Client client(server.address());
    Frame b = markedFrame(1);
    b.name = "B";
    ASSERT_TRUE(sendUntilReceived(client, server, b, 1));

    // "A" sorts before "B": had it a slot with a frame, the pass that takes the next "B"
    // would take it first.
    Frame a = defaultFrame();
    a.name = "A";
    a.flow.clear();
    for (int i = 0; i < 5; ++i) sendFrame(client, a);
    size_t before = server.calls();
    b.position.x = 2;
    ASSERT_TRUE(sendUntilReceived(client, server, b, before + 1));
    client.stop();

    for (const std::string& bytes : server.requests()) {
        DataRequest r;
        ASSERT_TRUE(r.ParseFromString(bytes));
        EXPECT_EQ(r.name(), "B");
    }
}

TEST(TransmitClient, OfSeveralFramesHandedOverDuringACallOnlyTheLastIsSent) {
    ResourceServer server;
    ASSERT_TRUE(server.started());
    server.setMode(ResourceServer::Mode::Hold);
    Client client(server.address());
    ASSERT_TRUE(sendUntilReceived(client, server, markedFrame(1), 1));

    // The worker is inside the held call: these replace one another.
    for (float mark : {2.0f, 3.0f, 4.0f, 5.0f}) sendFrame(client, markedFrame(mark));
    server.setMode(ResourceServer::Mode::Answer);
    server.release();
    ASSERT_TRUE(server.waitForCalls(2));
    std::this_thread::sleep_for(100ms);  // room for any wrongly kept frame to follow
    client.stop();

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0] == encode(markedFrame(1)));
    EXPECT_TRUE(requests[1] == encode(markedFrame(5)));
}

// An address the library would misread or not reach is reported in one line when the
// client is made, and the client never connects: frames handed to it go nowhere. Each
// address is built around a listener of its own; the usable one shows that a connection
// would be seen.
TEST(TransmitClient, AnUnusableAddressIsReportedOnceAndNeverConnected) {
    const std::string badPort = "the port is not a whole number from 1 to 65535";
    auto at = [](const std::string& host, const std::string& suffix = "") {
        return [=](int port) { return host + ":" + std::to_string(port) + suffix; };
    };
    struct Case {
        const char* what;
        std::function<std::string(int port)> address;
        std::string problem;  // empty: usable
    };
    const std::vector<Case> cases = {
        {"above 65535, which the library would wrap to the port",
         [](int port) { return "127.0.0.1:" + std::to_string(port + 65536); }, badPort},
        {"no host", at(""), "the host is empty"},
        {"port 0", [](int) { return std::string("127.0.0.1:0"); }, badPort},
        {"a letter after the port, which the library would ignore", at("127.0.0.1", "x"), badPort},
        {"no port", [](int) { return std::string("127.0.0.1:"); }, badPort},
        {"more digits than any integer holds", [](int port) { return "127.0.0.1:99999999999999999999" + std::to_string(port); },
         badPort},
        {"usable", at("127.0.0.1"), ""},
    };
    CoutCapture out;
    std::string lines;
    std::vector<std::unique_ptr<ConnectionCounter>> listeners;
    std::vector<std::unique_ptr<Client>> clients;
    for (const Case& c : cases) {
        listeners.push_back(std::make_unique<ConnectionCounter>());
        const std::string address = c.address(listeners.back()->port());
        clients.push_back(std::make_unique<Client>(address));
        if (!c.problem.empty())
            lines += "[Grpc] cannot use the address \"" + address + "\": " + c.problem +
                     "; nothing is sent until Host and Port are corrected\n";
    }
    // A second of frames: the library reaches a wrapped port only after resolving it.
    const Frame f = markedFrame(1);
    for (int i = 0; i < 100; ++i) {
        for (auto& client : clients) sendFrame(*client, f);
        std::this_thread::sleep_for(10ms);
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        ConnectionCounter& listener = *listeners[i];
        if (cases[i].problem.empty()) EXPECT_TRUE(eventually([&] { return listener.connections() > 0; }));
        else EXPECT_EQ(listener.connections(), 0u);
    }
    for (auto& client : clients) client->stop();
    EXPECT_EQ(out.flushed(), lines);
}

// What the client makes of each kind of host, seen from outside: a usable one connects
// without a word and its frames reach the service on that address; a refused one says
// why, and nothing reaches any listener, not even the socket gRPC would have taken
// "unix:PATH:PORT" for.
TEST(TransmitClient, HostsAreUsedAsTheyAreWithBracketsAddedOrRefusedWithTheirLine) {
    ResourceServer v4;
    ASSERT_TRUE(v4.started());
    const std::string port = std::to_string(v4.port());
    ResourceServer v6(v4.port(), "[::1]");  // the same port: "localhost" may be either
    const std::string socketPath = ::testing::TempDir() + "transmit-" + std::to_string(::getpid());
    UnixListener socket(socketPath + ":" + port);
    ASSERT_TRUE(socket.listening()) << socketPath;

    const auto refused = [&](const std::string& host, const std::string& problem) {
        return "[Grpc] cannot use the address \"" + host + ":" + port + "\": " + problem +
               "; nothing is sent until Host and Port are corrected";
    };
    const std::string colon =
        "the host is neither a host name, an IPv4 address nor an IPv6 address (\":\" is no letter, digit, hyphen, "
        "underscore or dot)";
    const std::string longHost(5000, 'a');
    const std::string longAddress = longHost + ":" + port;
    struct Case {
        const char* what;
        std::string host;
        std::string line;                      // what it says; nothing when it is used
        std::vector<ResourceServer*> servers;  // where its frames may go; none: refused
    };
    const std::vector<Case> cases = {
        {"an IPv4 address", "127.0.0.1", "", {&v4}},
        {"a host name", "localhost", "", {&v4, &v6}},
        {"a bracketed IPv6 address", "[::1]", "", {&v6}},
        {"a bare IPv6 address", "::1", "", {&v6}},
        {"a bare IPv4-mapped IPv6 address", "::ffff:127.0.0.1", "", {&v4}},
        {"a bare IPv6 address with a zone", "::1%lo", "", {&v6}},
        {"colons in a name", "host:1:2", refused("host:1:2", colon), {}},
        {"a Unix socket", "unix:" + socketPath, refused("unix:" + socketPath, colon), {}},
        {"5,000 characters", longHost,
         "[Grpc] cannot use the address \"" + longAddress.substr(0, 56) + "..." +
             longAddress.substr(longAddress.size() - 20) +
             "\" (5006 characters): the host is 5000 characters long, more than a host name can have (253); nothing "
             "is sent until Host and Port are corrected",
         {}},
    };
    bool skipped = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool needsIpv6 = std::find(c.servers.begin(), c.servers.end(), &v6) != c.servers.end();
        if (needsIpv6 && !v6.started() && c.servers.size() == 1) {
            skipped = true;
            continue;
        }
        const size_t before = v4.calls() + v6.calls();
        std::vector<size_t> start;
        for (ResourceServer* server : c.servers) start.push_back(server->calls());
        const auto reached = [&] {
            for (size_t i = 0; i < start.size(); ++i)
                if (c.servers[i]->calls() > start[i]) return true;
            return false;
        };
        CoutCapture out;
        Client client(c.host + ":" + port);
        if (c.servers.empty()) {
            for (int i = 0; i < 50; ++i) {
                sendFrame(client, markedFrame(1));
                std::this_thread::sleep_for(10ms);
            }
            EXPECT_EQ(v4.calls() + v6.calls(), before);
            EXPECT_EQ(socket.connections(), 0u);
        } else {
            EXPECT_TRUE(eventually([&] {
                sendFrame(client, markedFrame(1));
                std::this_thread::sleep_for(10ms);
                return reached();
            }));
        }
        client.stop();
        EXPECT_EQ(out.lines(), c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
    }
    if (skipped) GTEST_SKIP() << "no server on [::1]:" << port << ": the IPv6 cases were left out";
}

TEST(TransmitClient, UnreachableServiceIsSaidOnceAndNothingAccumulates) {
    CoutCapture out;
    const std::string address = "127.0.0.1:" + std::to_string(unusedPort());
    Client client(address);
    const Frame f = defaultFrame();
    for (int i = 0; i < 100; ++i) sendFrame(client, f);  // warm up: slot and buffers exist
    std::this_thread::sleep_for(50ms);

    const size_t before = residentBytes();
    for (int i = 0; i < 1000; ++i) {
        sendFrame(client, f);
        if (i % 10 == 0) std::this_thread::sleep_for(1ms);  // let the worker take some
    }
    const size_t after = residentBytes();
    for (int i = 0; i < 50; ++i) {  // room for any line per dropped frame to show
        sendFrame(client, f);
        std::this_thread::sleep_for(5ms);
    }
    client.stop();

    // 1000 kept frames would be 434 MB; a few MB of allocator slack is not growth.
    EXPECT_LT(after, before + (32u << 20)) << "resident memory went from " << before << " to " << after;
    const auto lines = out.lines();
    ASSERT_EQ(lines.size(), 1u) << out.text();
    EXPECT_EQ(lines[0].rfind("[Grpc] cannot connect to " + address + ": ", 0), 0u) << lines[0];
}

// The server's failure is switched between calls (it tells how many calls met the old
// one), so the counts in the lines are known exactly.
TEST(TransmitClient, ARefusingServiceIsSaidOnceThenCountedWhenItsFailureChangesOrEnds) {
    ResourceServer server;
    ASSERT_TRUE(server.started());
    server.setMode(ResourceServer::Mode::Fail);
    server.setFailure(grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, "service refuses"));
    CoutCapture out;
    // Counted only on a change here, however slowly the calls go.
    Client client(server.address(), {Client::CALL_DEADLINE, std::chrono::hours(1)});
    const auto callsReach = [&](size_t n) {
        return eventually([&] {
            sendFrame(client, markedFrame(1));
            std::this_thread::sleep_for(5ms);
            return server.calls() >= n;
        });
    };
    ASSERT_TRUE(callsReach(40));
    const size_t refused = server.setFailure(grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "bad frame"));
    ASSERT_TRUE(callsReach(refused + 20));
    const size_t bad = server.setMode(ResourceServer::Mode::Answer) - refused;
    ASSERT_TRUE(callsReach(refused + bad + 10));
    ASSERT_TRUE(eventually([&] { return out.lines().size() >= 4; })) << out.text();
    client.stop();

    const auto lines = out.lines();
    ASSERT_EQ(lines.size(), 4u) << out.text();
    EXPECT_EQ(lines[0], "[Grpc] 9: service refuses");
    const std::string counted =
        "[Grpc] 9: service refuses (" + std::to_string(refused - 1) + " more calls failed so in the last ";
    EXPECT_EQ(lines[1].substr(0, counted.size()), counted) << lines[1];
    EXPECT_EQ(lines[1].substr(lines[1].size() - 3), " s)") << lines[1];
    EXPECT_EQ(lines[2], "[Grpc] 3: bad frame");
    EXPECT_EQ(lines[3], "[Grpc] calls succeed again, after " + std::to_string(bad) + " calls failed with 3: bad frame");
    EXPECT_EQ(out.flushed(), out.text()) << "each line is flushed as it is written";
}

TEST(TransmitClient, AServiceThatComesBackIsReachedAgain) {
    auto first = std::make_unique<ResourceServer>();
    ASSERT_TRUE(first->started());
    const int port = first->port();
    Client client(first->address());
    ASSERT_TRUE(sendUntilReceived(client, *first, markedFrame(1), 1));
    first->shutdown();

    // Frames handed over while it is gone are dropped.
    for (int i = 0; i < 20; ++i) {
        sendFrame(client, markedFrame(2));
        std::this_thread::sleep_for(10ms);
    }
    ResourceServer second(port);
    ASSERT_TRUE(second.started()) << "port " << port << " could not be taken again";
    EXPECT_TRUE(sendUntilReceived(client, second, markedFrame(3), 1, std::chrono::seconds(60)));
    client.stop();
    EXPECT_TRUE(second.requests().front() == encode(markedFrame(3)));
}

TEST(TransmitClient, AHungCallEndsAtItsDeadlineAndTheNewestFrameFollows) {
    ResourceServer server;
    ASSERT_TRUE(server.started());
    server.setMode(ResourceServer::Mode::Hold);
    CoutCapture out;
    Client client(server.address());
    ASSERT_TRUE(sendUntilReceived(client, server, markedFrame(1), 1));
    server.setMode(ResourceServer::Mode::Answer);
    sendFrame(client, markedFrame(2));

    // The bound only keeps a client without a deadline from hanging the suite.
    ASSERT_TRUE(server.waitForCalls(2, Client::CALL_DEADLINE + WAIT_BOUND));
    client.stop();  // may cancel the answered call before its status is back: no line
    EXPECT_TRUE(server.waitForCancelled(1)) << "the service learns that the held call ended";
    EXPECT_EQ(server.cancelled(), 1u);
    EXPECT_TRUE(server.requests()[1] == encode(markedFrame(2)));
    // The answered call's success is said only if its status came back before stop().
    auto lines = out.lines();
    ASSERT_GE(lines.size(), 1u) << out.text();
    ASSERT_LE(lines.size(), 2u) << out.text();
    EXPECT_EQ(lines[0].rfind("[Grpc] 4: ", 0), 0u) << lines[0];  // DEADLINE_EXCEEDED
    if (lines.size() == 2) {
        EXPECT_EQ(lines[1], "[Grpc] calls succeed again, after 1 call failed with 4: Deadline Exceeded");
    }
}

// ----------------------------------------------------------------------------------
// Connecting

// gRPC moves an idle channel on only from a thread that polls for it, or else from its
// backup poller every 5 s; the service runs in a process of its own so that nothing in
// this one polls but the client. The figures are printed; the bounds only tell "at once"
// from "at the next backup poll".
TEST(TransmitConnection, TheFirstRequestLeavesSoonAfterTheServiceIsReachable) {
    using Clock = std::chrono::steady_clock;
    const double PROMPT = 2.0;  // seconds

    auto first = std::make_unique<ServiceProcess>();
    ASSERT_TRUE(first->started());
    const int port = first->port();
    const auto made = Clock::now();
    Client client(first->address());
    const auto handOver = [&client] { sendFrame(client, markedFrame(1)); };
    const double afterCreation = secondsToFirstCall(*first, handOver, made);
    std::printf("first request %.3f s after the client was made\n", afterCreation);
    EXPECT_GE(afterCreation, 0) << "no request at all";
    EXPECT_LT(afterCreation, PROMPT);

    // An outage long enough for the client to find the service gone and back off.
    first->kill();
    for (int i = 0; i < 10; ++i) {
        sendFrame(client, markedFrame(2));
        std::this_thread::sleep_for(33ms);
    }
    ServiceProcess second(port);
    ASSERT_TRUE(second.started()) << "port " << port << " could not be taken again";
    const double afterRestart = secondsToFirstCall(second, handOver, Clock::now());
    std::printf("first request %.3f s after the service came back\n", afterRestart);
    EXPECT_GE(afterRestart, 0) << "no request after the restart";
    EXPECT_LT(afterRestart, PROMPT);
    client.stop();
}

// Two outages, each said once with gRPC's reason however many frames it drops, and each
// connection after them. A call in flight when the service goes may fail and be counted
// when calls succeed again; nothing else may be said.
TEST(TransmitConnection, EachOutageIsSaidOnceWithItsReasonAndSoIsEachConnection) {
    const int port = unusedPort();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    const std::string cannot = "[Grpc] cannot connect to " + address + ": ";
    const std::string connected = "[Grpc] connected to " + address;
    CoutCapture out;
    Client client(address);
    const auto outage = [&](size_t linesBefore) {
        const auto said = [&] {
            const auto lines = out.lines();
            return std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(linesBefore), lines.end(),
                                 [&](const std::string& l) { return l.rfind(cannot, 0) == 0; }) > 0;
        };
        if (!eventually([&] {
                sendFrame(client, markedFrame(1));
                std::this_thread::sleep_for(10ms);
                return said();
            }))
            return false;
        for (int i = 0; i < 50; ++i) {  // frames dropped without a word
            sendFrame(client, markedFrame(1));
            std::this_thread::sleep_for(10ms);
        }
        return true;
    };
    const auto comesBack = [&] {
        ResourceServer server(port);
        return server.started() && sendUntilReceived(client, server, markedFrame(2), 1, std::chrono::seconds(60));
    };

    ASSERT_TRUE(outage(0));
    ASSERT_TRUE(comesBack()) << "port " << port << " could not be taken, or the service was not reached";
    ASSERT_TRUE(outage(out.lines().size()));
    ASSERT_TRUE(comesBack());
    ASSERT_TRUE(eventually([&] { return out.lines().size() >= 4; }));
    client.stop();

    std::vector<std::string> connection, calls;
    for (const std::string& line : out.lines())
        (line.rfind(cannot, 0) == 0 || line == connected ? connection : calls).push_back(line);
    ASSERT_EQ(connection.size(), 4u) << out.text();
    EXPECT_EQ(connection[0].rfind(cannot, 0), 0u);
    EXPECT_NE(connection[0].find("Connection refused"), std::string::npos) << "gRPC's reason: " << connection[0];
    EXPECT_EQ(connection[0].substr(connection[0].size() - 38), "; frames are dropped until it connects");
    EXPECT_EQ(connection[1], connected);
    EXPECT_EQ(connection[2].rfind(cannot, 0), 0u) << connection[2];
    EXPECT_EQ(connection[3], connected);
    EXPECT_LE(calls.size(), 2u) << out.text();
    for (const std::string& line : calls)
        EXPECT_TRUE(line.rfind("[Grpc] 14: ", 0) == 0 ||
                    line.rfind("[Grpc] calls succeed again, after 1 call failed with 14: ", 0) == 0)
            << line;
}

// ----------------------------------------------------------------------------------
// Stopping

TEST(TransmitStop, StopReturnsPromptlyInEveryStateAndASecondStopDoesNothing) {
    const std::string unreachable = "127.0.0.1:" + std::to_string(unusedPort());
    SilentListener silent;
    ASSERT_TRUE(silent.listening());
    struct Case {
        const char* what;
        std::string address;
        std::function<void(Client&)> before;
    };
    const auto frames = [](Client& c) {
        for (int i = 0; i < 20; ++i) {
            sendFrame(c, defaultFrame());
            std::this_thread::sleep_for(2ms);
        }
    };
    const std::vector<Case> cases = {
        {"right after construction", unreachable, [](Client&) {}},
        {"after idle passes", unreachable, [](Client&) { std::this_thread::sleep_for(50ms); }},
        {"while frames to an unreachable service are dropped", unreachable, frames},
        {"while the channel waits for a handshake that never comes", silent.address(), frames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto client = makeClient(c.address);
        ASSERT_NE(client, nullptr);
        c.before(*client);
        const auto start = std::chrono::steady_clock::now();
        returnsOrAbort([&] { client->stop(); }, "stop");
        // Switching "Grpc" off and quitting wait for this: a bound that tells "at once"
        // from "when the connection attempt gives up".
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
        returnsOrAbort([&] { client->stop(); }, "a second stop");
        returnsOrAbort([&] { client.reset(); }, "the destructor after stop");
    }
}

TEST(TransmitStop, StopCancelsACallTheServiceNeverAnswers) {
    ResourceServer server;
    ASSERT_TRUE(server.started());
    server.setMode(ResourceServer::Mode::Hold);
    CoutCapture out;
    auto client = makeClient(server.address());
    ASSERT_TRUE(sendUntilReceived(*client, server, markedFrame(1), 1));

    returnsOrAbort([&] { client->stop(); }, "stop during a call");
    // Ended by stop, not by the deadline (which would print a DEADLINE_EXCEEDED line);
    // a call the client itself cancelled is not reported as a failure.
    EXPECT_TRUE(server.waitForCancelled(1));
    EXPECT_EQ(out.text(), "");
    returnsOrAbort([&] { client.reset(); }, "the destructor");
}
