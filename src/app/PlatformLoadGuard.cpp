#include "app/PlatformLoadGuard.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QString>
#include <QtGlobal>

#include "app/ShellTexts.h"

namespace harlune::app {

namespace {

struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};

// The guard's state, for the message handler, which is a plain function; Qt may write messages
// from threads of its own.
QtMessageHandler previousHandler = nullptr;
std::string platformName;
std::string failureLine;
std::mutex heldMutex;
std::vector<HeldMessage> held;

void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        // Qt aborts once this returns; nothing of the process is worth more than the line.
        std::fprintf(stderr, "%s\n", failureLine.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    const std::lock_guard lock(heldMutex);
    held.push_back({type, context.category ? context.category : "", text});
}

// The platform asked for, as the line names it: "name", or Qt's default one.
std::string requestedPlatform(int argc, char** argv) {
    // As Qt takes it: the argument before the environment.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
            return std::string("\"") + argv[i + 1] + "\"";
        }
    }
    const char* named = std::getenv("QT_QPA_PLATFORM");
    if (named != nullptr && named[0] != '\0') return std::string("\"") + named + "\"";
    return "Qt's default one";
}

}  // namespace

PlatformLoadGuard::PlatformLoadGuard(int argc, char** argv) {
    platformName = requestedPlatform(argc, argv);
    char line[1024];
    std::snprintf(line, sizeof line, ShellTexts::platformUnavailable, platformName.c_str());
    failureLine = line;
    previousHandler = qInstallMessageHandler(holdMessage);
}

bool PlatformLoadGuard::screenFound() {
    if (QGuiApplication::primaryScreen() != nullptr) return true;
    std::fprintf(stderr, ShellTexts::platformWithoutScreen, platformName.c_str());
    std::fputc('\n', stderr);
    const std::lock_guard lock(heldMutex);
    held.clear();
    return false;
}

PlatformLoadGuard::~PlatformLoadGuard() {
    qInstallMessageHandler(previousHandler);
    const std::lock_guard lock(heldMutex);
    for (const auto& message : held) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
        qt_message_output(message.type, context, message.text);
    }
    held.clear();
}

}  // namespace harlune::app
