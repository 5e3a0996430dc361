/*
 * Turns the worker's connection and call results into "[Grpc]" console lines, keeping just enough
 * state to say each change once. An outage is one flag: unreachable sets it with one line,
 * connected clears it with one line, and repeats of either say nothing. A failed call starts a run
 * keyed by code and message, and later identical failures only count. A count line goes out when
 * the interval has passed or when a different failure replaces the run, and a total goes out when
 * a call succeeds.
 */
#include "transmitreport.h"

#include <cstdio>
#include <iostream>
#include <utility>

namespace Quenrath {
namespace TamblorTransmit {

namespace {

constexpr size_t SHOWN_WHOLE = 80;  // longest address a line shows whole
constexpr size_t SHOWN_HEAD = 56, SHOWN_TAIL = 20;

// Control characters as \xNN: whatever the settings or the service hand over stays on
// one line.
std::string escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // Bytes below 0x20 and DEL become \xNN, while bytes from 0x80 up pass through so UTF-8
        // text stays readable; the cast keeps them from comparing as negative chars.
        if (byte >= 0x20 && byte != 0x7f) {
            out += c;
            continue;
        }
        char text[8];
        std::snprintf(text, sizeof text, "\\x%02x", byte);
        out += text;
    }
    return out;
}

// One write of the whole line, so that lines printed on the main thread meanwhile never
// land inside it.
void say(const std::string& text) {
    const std::string line = "[Grpc] " + text + '\n';
    std::cout << line << std::flush;
}

std::string calls(size_t n) { return std::to_string(n) + (n == 1 ? " call" : " calls"); }

}  // namespace

StatusReport::StatusReport(std::string address, Clock::duration repeat)
    : address(std::move(address)), repeat(repeat) {}

void StatusReport::connected() {
    if (!unreachableSaid) return;
    say("connected to " + address);
    unreachableSaid = false;
}

void StatusReport::unreachable(const std::string& reason) {
    if (unreachableSaid) return;
    say("cannot connect to " + address + ": " + escaped(reason) + "; frames are dropped until it connects");
    unreachableSaid = true;
}

void StatusReport::callSucceeded() {
    if (!failing) return;
    say("calls succeed again, after " + calls(covered) + " failed with " + std::to_string(code) + ": " +
        escaped(message));
    failing = false;
}

void StatusReport::callFailed(int failedCode, const std::string& failedMessage, Clock::time_point now) {
    // The same code and message extend the run: covered counts every call and unsaid only those
    // since the last line, so a count line waits until repeat has passed.
    if (failing && failedCode == code && failedMessage == message) {
        ++covered;
        ++unsaid;
        if (now - saidAt >= repeat) sayCount(now);
        return;
    }
    // A new failure first gives the old run its uncounted calls, so that none goes unsaid.
    if (failing && unsaid > 0) sayCount(now);
    failing = true;
    code = failedCode;
    message = failedMessage;
    covered = 1;
    unsaid = 0;
    saidAt = now;
    say(std::to_string(code) + ": " + escaped(message));
}

void StatusReport::sayCount(Clock::time_point now) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - saidAt).count();
    say(std::to_string(code) + ": " + escaped(message) + " (" + std::to_string(unsaid) + " more " +
        (unsaid == 1 ? "call" : "calls") + " failed so in the last " + std::to_string(seconds) + " s)");
    unsaid = 0;
    saidAt = now;
}

std::string unusableAddressLine(const std::string& address, const std::string& problem) {
    std::string shown = escaped(address), length;
    if (address.size() > SHOWN_WHOLE) {
        // Cut between characters, not inside one of UTF-8's multi-byte sequences.
        const auto continuation = [&](size_t i) { return (static_cast<unsigned char>(address[i]) & 0xc0) == 0x80; };
        // Example: a 100-byte address shows bytes 0 to 55, "..." and bytes 80 to 99, 79 characters
        // before escaping; if byte 56 continues a sequence, headEnd steps back to its lead byte
        // and leaves the whole character out.
        size_t headEnd = SHOWN_HEAD, tailStart = address.size() - SHOWN_TAIL;
        while (headEnd > 0 && continuation(headEnd)) --headEnd;
        while (tailStart < address.size() && continuation(tailStart)) ++tailStart;
        shown = escaped(address.substr(0, headEnd)) + "..." + escaped(address.substr(tailStart));
        length = " (" + std::to_string(address.size()) + " characters)";
    }
    return "[Grpc] cannot use the address \"" + shown + "\"" + length + ": " + escaped(problem) +
           "; nothing is sent until Host and Port are corrected\n";
}

}  // namespace TamblorTransmit
}  // namespace Quenrath
