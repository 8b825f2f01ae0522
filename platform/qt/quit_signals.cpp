/*
 * Turns SIGTERM and SIGINT into a normal return of the Qt event loop: the signal handler writes
 * one byte to a socket pair, and a notifier on the other end empties it and calls quit(). The two
 * ends are kept in file-level variables, where -1 means that no signal is caught yet. Apart from
 * that, a Qt message handler looks for the two broken-display warnings and calls a callback before
 * it passes the message on.
 */
#include "platform/qt/quit_signals.h"

#include "common/log.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QString>
#include <QtGlobal>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace vantorel::qt {

namespace {

volatile std::sig_atomic_t signalWriteEnd = -1;
int signalReadEnd = -1;

QtMessageHandler previousHandler = nullptr;
void (*lostDisplay)() = nullptr;

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (lostDisplay && (message.startsWith(QLatin1String("The X11 connection broke")) ||
                        message.startsWith(QLatin1String("The Wayland connection broke"))))
        lostDisplay();
    if (previousHandler)
        previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// Async-signal-safe: one byte on the socket pair, read by the event loop.
void onSignal(int signo) {
    // The interrupted code may be between a failed call and its look at errno, which write() can
    // change.
    const int saved = errno;
    const char byte = static_cast<char>(signo);
    [[maybe_unused]] ssize_t n = ::write(signalWriteEnd, &byte, 1);
    errno = saved;
}

} // namespace

void onLostDisplayWarning(void (*lost)()) {
    lostDisplay = lost;
    previousHandler = qInstallMessageHandler(messageHandler);
}

void catchTerminationSignals() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) {
        Log::general.error(std::string("cannot watch for quit signals: ") + std::strerror(errno));
        return;
    }
    signalWriteEnd = fds[0];
    signalReadEnd = fds[1];

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signo : {SIGTERM, SIGINT})
        ::sigaction(signo, &action, nullptr);
}

void quitOnTerminationSignals() {
    if (signalReadEnd < 0)
        catchTerminationSignals();
    // Still -1 when the socket pair could not be made; the signals then keep the action they had.
    if (signalReadEnd < 0)
        return;
    const int readEnd = signalReadEnd;
    // Lives as long as the application; a signal caught before it existed is waiting there.
    auto* notifier =
        new QSocketNotifier(readEnd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [readEnd] {
        char buffer[16];
        // Empties the socket, or the notifier would fire again for the same bytes. This end is
        // non-blocking, so read() returns -1 once nothing is left.
        while (::read(readEnd, buffer, sizeof buffer) > 0) {
        }
        QCoreApplication::quit();
    });
}

} // namespace vantorel::qt
