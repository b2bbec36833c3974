// Times one download through the main window's command on the offscreen
// platform, and the longest the event loop went without running a 5 ms timer
// meanwhile. Usage: veltrane_window_bench URL DEST_FOLDER FILE_NAME
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Unit1.h"
#include "startup.h"
#include "vcl/vcl.h"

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

    // A message box would wait for a person: answer it and report failure.
    bool failed = false;
    QTimer dismisser;
    QObject::connect(&dismisser, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget();
            modal != nullptr && modal->inherits("QMessageBox")) {
            failed = true;
            modal->close();
        }
    });
    dismisser.start(50);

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
