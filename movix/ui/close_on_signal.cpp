#include "movix/ui/close_on_signal.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_Pipe[2] = {-1, -1};

extern "C" void OnSignal(int number)
{
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t written = ::write(g_Pipe[1], &byte, 1);
}

} // namespace

CCloseOnSignal::CCloseOnSignal(std::function<void()> close) : m_Close(std::move(close))
{
    if (g_Pipe[0] < 0 && ::pipe2(g_Pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    m_Notifier = new QSocketNotifier(g_Pipe[0], QSocketNotifier::Read, this);
    connect(m_Notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        while (::read(g_Pipe[0], bytes, sizeof bytes) > 0) { }
        if (m_Close) {
            m_Close();
        }
    });
    struct sigaction action { };
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(number, &action, nullptr);
    }
}

CCloseOnSignal::~CCloseOnSignal()
{
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        std::signal(number, SIG_DFL);
    }
}
