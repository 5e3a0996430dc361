// Survives another process shrinking a shared-memory segment under our mapping of it, as
// a display server survives a client that shrinks its shared pool: while a MappingGuard
// lives, a SIGBUS that the calling thread takes inside the guarded mapping maps anonymous
// memory over the whole mapping, so the access completes (reads give zeros, writes are
// lost), and faulted() turns true; the owner then drops the mapping. Every other SIGBUS
// goes to the handler that was there before. Costs two thread-local stores; no system call.
#pragma once

#include <signal.h>

#include <cstddef>

namespace spout {

class MappingGuard {
public:
    // Guards [mapping, mapping + bytes) for the calling thread until destroyed. Guards
    // nest; each belongs to the thread that made it.
    MappingGuard(const void* mapping, std::size_t bytes);
    ~MappingGuard();
    MappingGuard(const MappingGuard&) = delete;
    MappingGuard& operator=(const MappingGuard&) = delete;

    // True once a fault in the mapping was caught: the mapping no longer shows the
    // segment, and nothing read through it since then can be trusted.
    bool faulted() const;

private:
    static void onBus(int signal, siginfo_t* info, void* context);
    char* begin_;
    std::size_t bytes_;
    MappingGuard* outer_;
    volatile sig_atomic_t faulted_ = 0;
};

}  // namespace spout
