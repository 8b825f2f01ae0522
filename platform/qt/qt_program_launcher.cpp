/*
 * Converts between standard and Qt strings around a program search and a detached start.
 */
#include "platform/qt/qt_program_launcher.h"

#include <QProcess>
#include <QStandardPaths>

namespace vantorel::qt {

namespace {

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

std::optional<std::string> QtProgramLauncher::findProgram(const std::string& name) {
    const QString path = QStandardPaths::findExecutable(text(name));
    if (path.isEmpty())
        return std::nullopt;
    return path.toStdString();
}

// The first element is the program and the others are passed one by one, so {"app", "a b"} gives
// it the single argument "a b". True means it started, not that it succeeded.
bool QtProgramLauncher::startDetached(const std::vector<std::string>& argv) {
    if (argv.empty())
        return false;
    QStringList arguments;
    for (std::size_t i = 1; i < argv.size(); ++i)
        arguments.push_back(text(argv[i]));
    return QProcess::startDetached(text(argv[0]), arguments);
}

} // namespace vantorel::qt
