#include "platform_start.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vcl {
namespace {

const char* gProgram = "";
std::vector<QString>* gHeldMessages = nullptr;

// Qt calls this with a fatal message when no platform plugin could start,
// and would abort once it returns; so it does not return.
void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s: a graphical display is needed, and none could be opened.\n",
                     gProgram);
        std::_Exit(1);
    }
    gHeldMessages->push_back(qFormatLogMessage(type, context, message));
}

}  // namespace

void StartWindowSystem(int& argc, char** argv) {
    std::vector<QString> held;
    gProgram = argv[0];
    gHeldMessages = &held;
    const QtMessageHandler previous = qInstallMessageHandler(HoldMessage);
    new QApplication(argc, argv);
    qInstallMessageHandler(previous);
    gHeldMessages = nullptr;
    for (const QString& message : held) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }
}

}  // namespace vcl
