// Times one download through the main window's command on the offscreen
// platform, and the longest the event loop went without running a 5 ms timer
// meanwhile. Usage: veltrane_window_bench URL DEST_FOLDER FILE_NAME
// SIGUSR1 stands for a person closing the window and answering Yes to
// stopping the download, for the interruption bench.
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Unit1.h"
#include "startup.h"
#include "vcl/vcl.h"

namespace {

volatile std::sig_atomic_t quitAsked = 0;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s URL DEST_FOLDER FILE_NAME\n", argv[0]);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    CreateVeltrane();
    Form1->Show();
    Form1->LabeledEdit1->SetText(argv[1]);
    Form1->LabeledEdit2->SetText(argv[2]);
    Form1->LabeledEdit3->SetText(argv[3]);

    // A message box would wait for a person: answer it and report failure,
    // but for the question a quit asks, which is answered Yes.
    bool failed = false;
    bool quitting = false;
    std::signal(SIGUSR1, [](int) { quitAsked = 1; });
    QTimer dismisser;
    QObject::connect(&dismisser, &QTimer::timeout, [&] {
        if (quitAsked != 0 && !quitting) {
            quitting = true;
            // Outside this timer's own call, which Qt never calls again
            // while it runs, and the question waits in it.
            QTimer::singleShot(0, [] { Form1->Close(); });
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        if (quitting && box->button(QMessageBox::Yes) != nullptr) {
            box->button(QMessageBox::Yes)->click();
            return;
        }
        failed = true;
        box->close();
    });
    dismisser.start(10);

    QElapsedTimer sinceTick;
    qint64 longestGapMs = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longestGapMs = std::max(longestGapMs, sinceTick.restart()); });

    QElapsedTimer wall;
    ticker.start(5);
    sinceTick.start();
    wall.start();
    Form1->BitBtn1Click(Form1->BitBtn1);
    const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    ticker.stop();

    std::printf("window_seconds=%.4f longest_event_loop_gap_ms=%lld\n", seconds,
                static_cast<long long>(longestGapMs));
    return failed ? 1 : 0;
}
