/*
 * Turns a fatal signal raised inside a guarded body into a return value. The constructor installs
 * the handler and its alternate stack; run() marks the jump point, arms the guard and calls the
 * body, and the handler records the fault and jumps back into run(). All of them share g_guard,
 * whose single jump buffer means that guarded runs must not nest.
 */
#include "platform/fatal_signals.h"

#include <setjmp.h>
#include <ucontext.h>

#include <array>
#include <cstdlib>
#include <stdexcept>

namespace lantra::platform {

namespace {

constexpr std::array<int, 4> kFatalSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr size_t kAltStackSize = 64 * 1024;

// The one guard's state, reachable from the handler.
struct GuardState {
    bool exists = false;
    volatile sig_atomic_t armed = 0;
    sigjmp_buf jump;
    volatile sig_atomic_t signal = 0;
    const void* volatile address = nullptr;
    std::array<struct sigaction, kFatalSignals.size()> previous{};
    stack_t previousStack{};
    void* altStack = nullptr;
};
GuardState g_guard;

// Gives the address of the instruction that was running, not of the memory it touched; null on
// other processors.
const void* faultAddress(void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<const void*>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return nullptr;
#endif
}

void onFatalSignal(int sig, siginfo_t*, void* context) {
    if (!g_guard.armed) {
        // Not inside a guarded body: the default action.
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        return;
    }
    g_guard.armed = 0;
    g_guard.signal = sig;
    g_guard.address = faultAddress(context);
    siglongjmp(g_guard.jump, 1);
}

}  // namespace

FatalSignalGuard::FatalSignalGuard() {
    // Thrown before anything is changed, so the first guard's state stays intact; the destructor
    // does not run for the failed object.
    if (g_guard.exists) throw std::logic_error("only one FatalSignalGuard at a time");
    g_guard.exists = true;
    g_guard.altStack = std::malloc(kAltStackSize);
    if (g_guard.altStack != nullptr) {
        stack_t stack{};
        stack.ss_sp = g_guard.altStack;
        stack.ss_size = kAltStackSize;
        ::sigaltstack(&stack, &g_guard.previousStack);
    }
    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kFatalSignals.size(); ++i) ::sigaction(kFatalSignals[i], &action, &g_guard.previous[i]);
}

FatalSignalGuard::~FatalSignalGuard() {
    // The old handlers go back first, so onFatalSignal can no longer be entered on the alternate
    // stack when that is freed.
    for (size_t i = 0; i < kFatalSignals.size(); ++i) ::sigaction(kFatalSignals[i], &g_guard.previous[i], nullptr);
    if (g_guard.altStack != nullptr) {
        ::sigaltstack(&g_guard.previousStack, nullptr);
        std::free(g_guard.altStack);
        g_guard.altStack = nullptr;
    }
    g_guard.armed = 0;
    g_guard.exists = false;
}

std::optional<FatalSignalGuard::Fault> FatalSignalGuard::run(const std::function<void()>& body) {
    struct Disarm {
        ~Disarm() { g_guard.armed = 0; }
    } disarm;
    // The 1 saves the signal mask too: the signal is blocked while its handler runs, and the jump
    // back must unblock it.
    if (sigsetjmp(g_guard.jump, 1) != 0) {
        return Fault{static_cast<int>(g_guard.signal), g_guard.address};
    }
    g_guard.armed = 1;
    body();
    return std::nullopt;
}

}  // namespace lantra::platform
