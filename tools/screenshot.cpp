// Renders both windows on the offscreen platform into PNG files, for the
// README. Usage: veltrane_screenshot OUTPUT_FOLDER
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "Unit1.h"
#include "Unit2.h"
#include "progress_words.h"
#include "startup.h"
#include "vcl/progress_window.h"
#include "vcl/qt_access.h"
#include "vcl/vcl.h"

namespace {

// Grabs the form's widget as it is currently painted, so the caller has to show the form first.
// Returns false if the PNG can't be written.
bool Save(const vcl::TForm* form, const QDir& folder, const char* name) {
    QWidget* window = vcl::Widget(form);
    // Lets pending show, layout and paint events run before the grab.
    QApplication::processEvents();
    const QString path = folder.filePath(name);
    if (!window->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// The progress window halfway through a download, as it looks while waiting.
bool SaveProgressWindow(const QDir& folder) {
    vcl::TProgressWindow window(Form1);
    bool saved = false;
    // Queued before Run, since the callback needs a running event loop to fire. It captures locals
    // by reference, so it must fire before this function returns.
    QTimer::singleShot(300, [&] {
        QWidget* dialog = nullptr;
        for (QWidget* shown : QApplication::topLevelWidgets()) {
            if (shown->isVisible() && shown->objectName() == "ProgressWindow") {
                dialog = shown;
            }
        }
        // If no visible top-level widget has that object name, saved stays false and the failure
        // reaches the exit code.
        if (dialog != nullptr) {
            const QString path = folder.filePath("progress-window.png");
            saved = dialog->grab().save(path);
            std::printf("%s\n", qPrintable(path));
        }
        window.Finish();
    });
    const auto sample = [] {
        TransferSample halfway;
        halfway.phase = download::Phase::Receiving;
        halfway.file = "big-file (1).iso";
        // Shifting by 20 turns MiB into bytes: 412 of 628 MiB is about 66%, and the remaining 216
        // MiB at 23.5 MiB/s take about 9 seconds.
        halfway.received = 412ull << 20;
        halfway.total = 628ull << 20;
        halfway.bytesPerSecond = 23.5 * (1 << 20);
        return ProgressWords(halfway, "https://example.org/files/big-file.iso");
    };
    window.Run(sample, {.onCancel = [] {}, .onPause = [] {}, .cancelQuestion = {}},
               std::chrono::milliseconds(0));
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    // Qt reads this when the application object is constructed, so it must be set beforehand; the
    // 1 replaces any value already in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    CreateVeltrane();
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // As a person's window shows it, not the home of whoever draws the pictures.
    Form1->LabeledEdit2->SetText("/home/me/Downloads");

    Form1->Show();
    bool saved = Save(Form1, folder, "main-window.png");
    Form2->Show();
    // Save stands left of && so that it still runs after an earlier picture has failed.
    saved = Save(Form2, folder, "help-window.png") && saved;
    Form2->Hide();
    saved = SaveProgressWindow(folder) && saved;
    return saved ? 0 : 1;
}
