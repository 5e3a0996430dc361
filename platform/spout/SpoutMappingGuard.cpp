#include "SpoutMappingGuard.h"

#include <sys/mman.h>

#include <atomic>
#include <cerrno>

namespace spout {
namespace {

// The calling thread's innermost guard. Initial-exec, so that the handler reaches it
// without a call that might allocate (not async-signal-safe).
[[gnu::tls_model("initial-exec")]] thread_local MappingGuard* innermost = nullptr;

struct sigaction replaced;   // what handled SIGBUS before us; written once, before ours is in place

// Hands a fault that is not ours to what was there before. The default action (and an
// ignored SIGBUS, which the kernel does not honour for a fault) ends the process as if
// we had never been installed: ours steps aside and the signal comes again on return.
void passOn(int signal, siginfo_t* info, void* context) {
    if (replaced.sa_flags & SA_SIGINFO) {
        if (replaced.sa_sigaction) replaced.sa_sigaction(signal, info, context);
        return;
    }
    if (replaced.sa_handler == SIG_IGN && info && info->si_code <= 0) return;   // sent, not a fault
    if (replaced.sa_handler != SIG_DFL && replaced.sa_handler != SIG_IGN) {
        replaced.sa_handler(signal);
        return;
    }
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(SIGBUS, &byDefault, nullptr);
    raise(SIGBUS);
}

bool install(void (*handler)(int, siginfo_t*, void*)) {
    struct sigaction ours {};
    ours.sa_sigaction = handler;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&ours.sa_mask);
    return sigaction(SIGBUS, nullptr, &replaced) == 0 && sigaction(SIGBUS, &ours, nullptr) == 0;
}

}  // namespace

MappingGuard::MappingGuard(const void* mapping, std::size_t bytes)
    : begin_(static_cast<char*>(const_cast<void*>(mapping))), bytes_(bytes), outer_(innermost) {
    static const bool installed = install(&MappingGuard::onBus);
    (void)installed;
    // The compiler may not move the guarded accesses above this store, nor below the
    // destructor's: the handler reads these fields in the middle of them.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    innermost = this;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

MappingGuard::~MappingGuard() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    innermost = outer_;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

bool MappingGuard::faulted() const {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return faulted_ != 0;
}

// Only async-signal-safe calls here. A fault raised by the kernel (si_code > 0; kill and
// sigqueue give 0 or less) at an address inside one of this thread's guarded mappings is
// ours: anonymous pages take the mapping's place, and the faulting access runs again on
// them when the handler returns.
void MappingGuard::onBus(int signal, siginfo_t* info, void* context) {
    if (info && info->si_code > 0) {
        const char* address = static_cast<const char*>(info->si_addr);
        for (MappingGuard* g = innermost; g; g = g->outer_) {
            if (address < g->begin_ || address >= g->begin_ + g->bytes_) continue;
            const int savedErrno = errno;
            void* p = mmap(g->begin_, g->bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
            errno = savedErrno;
            if (p == MAP_FAILED) break;
            g->faulted_ = 1;
            return;
        }
    }
    passOn(signal, info, context);
}

}  // namespace spout
