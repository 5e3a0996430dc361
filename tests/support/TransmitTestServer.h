// What the transmit tests share: a real Resource server in the test process on
// 127.0.0.1 (or ::1), which keeps the raw bytes of every request it receives and answers, fails
// or holds each call as the test asks; a capture of std::cout that can be read while
// the worker is still writing; and small helpers to wait for things with a bound.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/grpcpp.h>

namespace transmittest {

using namespace std::chrono_literals;

// Bound on every wait, only so that a broken case fails instead of hanging the suite.
constexpr std::chrono::seconds WAIT_BOUND{30};

// The reply the server gives: result "ok" and a field (7, varint 1) the schema lacks.
inline std::string replyWithUnknownField() { return std::string("\x0a\x02ok\x38\x01", 6); }

class ResourceServer {
public:
    enum class Mode { Answer, Fail, Hold };

    // port 0: the system picks one. host: an IPv4 address, or an IPv6 one in brackets.
    explicit ResourceServer(int port = 0, std::string host = "127.0.0.1") : host_(std::move(host)) {
        grpc::ServerBuilder builder;
        builder.AddListeningPort(host_ + ":" + std::to_string(port), grpc::InsecureServerCredentials(), &port_);
        builder.RegisterCallbackGenericService(&service_);
        builder.SetMaxReceiveMessageSize(16 << 20);
        server_ = builder.BuildAndStart();
    }
    ~ResourceServer() { shutdown(); }

    bool started() const { return server_ != nullptr && port_ > 0; }
    int port() const { return port_; }
    std::string address() const { return host_ + ":" + std::to_string(port_); }

    // Both return the calls received so far: those met the old behaviour, every later
    // one meets the new.
    size_t setMode(Mode mode) {
        std::lock_guard<std::mutex> lock(state_.mutex);
        state_.mode = mode;
        return state_.calls;
    }
    size_t setFailure(grpc::Status status) {
        std::lock_guard<std::mutex> lock(state_.mutex);
        state_.failure = status;
        return state_.calls;
    }

    // Off: only the calls are counted (for runs too long to keep every request).
    void keepRequests(bool keep) {
        std::lock_guard<std::mutex> lock(state_.mutex);
        state_.keep = keep;
    }

    size_t calls() const {
        std::lock_guard<std::mutex> lock(state_.mutex);
        return state_.calls;
    }
    // The requests from the one numbered `from` on (0: the first): a test that polls asks
    // only for the new ones, and holds the server up no longer than they take to copy.
    std::vector<std::string> requests(size_t from = 0) const {
        std::lock_guard<std::mutex> lock(state_.mutex);
        if (from >= state_.requests.size()) return {};
        return std::vector<std::string>(state_.requests.begin() + static_cast<std::ptrdiff_t>(from),
                                        state_.requests.end());
    }
    std::vector<std::string> methods() const {
        std::lock_guard<std::mutex> lock(state_.mutex);
        return state_.methods;
    }
    // Held calls that ended because the client cancelled them (or its deadline passed).
    size_t cancelled() const {
        std::lock_guard<std::mutex> lock(state_.mutex);
        return state_.cancelled;
    }

    bool waitForCalls(size_t n, std::chrono::seconds bound = WAIT_BOUND) const {
        std::unique_lock<std::mutex> lock(state_.mutex);
        return state_.changed.wait_for(lock, bound, [&] { return state_.calls >= n; });
    }
    bool waitForCancelled(size_t n, std::chrono::seconds bound = WAIT_BOUND) const {
        std::unique_lock<std::mutex> lock(state_.mutex);
        return state_.changed.wait_for(lock, bound, [&] { return state_.cancelled >= n; });
    }

    // Answers every call held so far.
    void release() {
        std::vector<Reactor*> held;
        {
            std::lock_guard<std::mutex> lock(state_.mutex);
            held.swap(state_.held);
        }
        for (Reactor* r : held) r->answer();
    }

    void shutdown() {
        if (!server_) return;
        server_->Shutdown(std::chrono::system_clock::now());  // cancels held calls
        server_->Wait();
        server_.reset();
    }

private:
    class Reactor;
    struct State {
        mutable std::mutex mutex;
        mutable std::condition_variable changed;
        Mode mode = Mode::Answer;
        bool keep = true;
        size_t calls = 0;
        grpc::Status failure{grpc::StatusCode::FAILED_PRECONDITION, "service refuses"};
        std::vector<std::string> requests;
        std::vector<std::string> methods;
        std::vector<Reactor*> held;
        size_t cancelled = 0;
    };

    // One per call. A held call is finished by whoever takes it out of the held list
    // (release() or OnCancel), so it is never finished twice nor used after OnDone.
    class Reactor : public grpc::ServerGenericBidiReactor {
    public:
        Reactor(State& state, grpc::GenericCallbackServerContext* context)
            : state_(state), context_(context) {
            StartRead(&in_);
        }
        void answer() {
            grpc::Slice slice(replyWithUnknownField());
            out_ = grpc::ByteBuffer(&slice, 1);
            StartWriteAndFinish(&out_, grpc::WriteOptions(), grpc::Status::OK);
        }
        void OnReadDone(bool ok) override {
            if (!ok) {
                Finish(grpc::Status(grpc::StatusCode::INTERNAL, "no request"));
                return;
            }
            std::vector<grpc::Slice> slices;
            in_.Dump(&slices);
            std::string bytes;
            for (auto& s : slices) bytes.append(reinterpret_cast<const char*>(s.begin()), s.size());
            Mode mode;
            grpc::Status failure;
            bool cancelledAlready;
            {
                std::lock_guard<std::mutex> lock(state_.mutex);
                ++state_.calls;
                if (state_.keep) {
                    state_.requests.push_back(std::move(bytes));
                    state_.methods.push_back(context_->method());
                }
                mode = state_.mode;
                failure = state_.failure;
                cancelledAlready = cancelled_;
                if (mode == Mode::Hold && !cancelledAlready) state_.held.push_back(this);
                state_.changed.notify_all();
            }
            if (mode == Mode::Answer) answer();
            else if (mode == Mode::Fail) Finish(failure);
            else if (cancelledAlready) Finish(grpc::Status::CANCELLED);
        }
        void OnCancel() override {
            bool mine;
            {
                std::lock_guard<std::mutex> lock(state_.mutex);
                cancelled_ = true;
                auto it = std::find(state_.held.begin(), state_.held.end(), this);
                mine = it != state_.held.end();
                if (mine) {
                    state_.held.erase(it);
                    ++state_.cancelled;
                }
                state_.changed.notify_all();
            }
            if (mine) Finish(grpc::Status::CANCELLED);
        }
        void OnDone() override { delete this; }

    private:
        State& state_;
        grpc::GenericCallbackServerContext* context_;
        grpc::ByteBuffer in_, out_;
        bool cancelled_ = false;  // guarded by state_.mutex
    };

    class Service : public grpc::CallbackGenericService {
    public:
        explicit Service(State& state) : state_(state) {}
        grpc::ServerGenericBidiReactor* CreateReactor(grpc::GenericCallbackServerContext* c) override {
            return new Reactor(state_, c);
        }

    private:
        State& state_;
    };

    State state_;
    Service service_{state_};
    std::unique_ptr<grpc::Server> server_;
    std::string host_;
    int port_ = 0;
};

// A loopback port with nothing listening on it (picked by the system, then closed).
inline int unusedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// A loopback port that accepts connections and counts them, answering nothing: it sees
// whether a client tried to connect at all.
class ConnectionCounter {
public:
    ConnectionCounter() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len);
        ::listen(fd_, 16);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~ConnectionCounter() {
        for (int c : accepted_) ::close(c);
        ::close(fd_);
    }
    ConnectionCounter(const ConnectionCounter&) = delete;
    ConnectionCounter& operator=(const ConnectionCounter&) = delete;

    int port() const { return port_; }
    size_t connections() {
        for (int c; (c = ::accept(fd_, nullptr, nullptr)) >= 0;) accepted_.push_back(c);
        return accepted_.size();
    }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> accepted_;
};

// Replaces std::cout's buffer while it lives. Safe to read while another thread writes;
// flushed() is the text as of the last flush.
class CoutCapture {
public:
    CoutCapture() : previous_(std::cout.rdbuf(&buffer_)) {}
    ~CoutCapture() { std::cout.rdbuf(previous_); }
    std::string text() const { return buffer_.get(false); }
    std::string flushed() const { return buffer_.get(true); }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(text());
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

private:
    class Buffer : public std::streambuf {
    public:
        std::string get(bool flushedOnly) const {
            std::lock_guard<std::mutex> lock(mutex_);
            return flushedOnly ? flushed_ : text_;
        }

    protected:
        int_type overflow(int_type c) override {
            if (c != traits_type::eof()) {
                std::lock_guard<std::mutex> lock(mutex_);
                text_.push_back(traits_type::to_char_type(c));
            }
            return traits_type::not_eof(c);
        }
        std::streamsize xsputn(const char* s, std::streamsize n) override {
            std::lock_guard<std::mutex> lock(mutex_);
            text_.append(s, static_cast<size_t>(n));
            return n;
        }
        int sync() override {
            std::lock_guard<std::mutex> lock(mutex_);
            flushed_ = text_;
            return 0;
        }

    private:
        mutable std::mutex mutex_;
        std::string text_, flushed_;
    };
    Buffer buffer_;
    std::streambuf* previous_;
};

// Polls a condition until it holds or the bound passes.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::seconds bound = WAIT_BOUND) {
    auto end = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Runs f; if it has not returned within the bound the program ends, since a thread that
// hangs inside the client cannot be abandoned safely.
inline void returnsOrAbort(const std::function<void()>& f, const char* what,
                           std::chrono::seconds bound = WAIT_BOUND) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::thread watchdog([finished = std::move(finished), what, bound]() mutable {
        if (finished.wait_for(bound) != std::future_status::ready) {
            std::fprintf(stderr, "%s did not return\n", what);
            std::abort();
        }
    });
    f();
    done->set_value();
    watchdog.join();
}

}  // namespace transmittest
