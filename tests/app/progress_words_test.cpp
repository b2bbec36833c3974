// The progress window's words, as the program makes them from what a
// download told, and as the window shows them.
#include "progress_words.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLocale>
#include <QTimer>
#include <QWidget>
#include <clocale>
#include <cmath>
#include <string>

#include "command_support.h"
#include "vcl/progress_window.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kMiB = 1024 * 1024;

TransferSample HalfOfSixMegabytes() {
    TransferSample sample;
    sample.phase = download::Phase::Receiving;
    sample.received = 3 * kMiB;
    sample.total = 6 * kMiB;
    sample.bytesPerSecond = kMiB;
    sample.file = "/home/someone/Downloads/setup.exe";
    return sample;
}

// Speed and time left never say what cannot be: nothing flowing, a size
// past any estimate or a server that sent more than it announced leave the
// estimate out, and a silence is told as one.
TEST(ProgressWords, SpeedAndTimeLeftAreNeverAbsurd) {
    struct Row {
        const char* name;
        std::uint64_t received;
        std::optional<std::uint64_t> total;
        double bytesPerSecond;
        std::chrono::seconds quietFor;
        const char* shown;
    };
    const Row rows[] = {
        {"no bytes yet", 0, 6 * kMiB, 0, 0s, ""},
        {"zero speed", 3 * kMiB, 6 * kMiB, 0, 0s, ""},
        {"a tiny speed", 3 * kMiB, 6 * kMiB, 1e-9, 0s, ""},
        {"a speed that is not a number", 3 * kMiB, 6 * kMiB, std::nan(""), 0s, ""},
        {"seconds", 3 * kMiB, 6 * kMiB, kMiB, 0s, "1.0 MiB/s, about 3 s left"},
        {"minutes", 3 * kMiB, 6 * kMiB, 10 * 1024, 0s, "10.0 KiB/s, about 5 min 8 s left"},
        {"hours", 0, 3600 * kMiB, 256 * 1024, 0s, "256.0 KiB/s, about 4 h 0 min left"},
        {"days", 0, 90000 * 1024ULL, 1024, 0s, "1.0 KiB/s, about 1 d 1 h left"},
        {"a huge file", 0, UINT64_MAX, kMiB, 0s, "1.0 MiB/s, more than a week left"},
        {"no total", 3 * kMiB, std::nullopt, kMiB, 0s, "1.0 MiB/s"},
        {"received past the total", 7 * kMiB, 6 * kMiB, kMiB, 0s, "1.0 MiB/s"},
        {"all of it received", 6 * kMiB, 6 * kMiB, kMiB, 0s, "1.0 MiB/s"},
        {"a silence", 3 * kMiB, 6 * kMiB, 0, 12s,
         "Waiting for the server: nothing has arrived for 12 s"},
        {"a long silence with an old rate", 3 * kMiB, 6 * kMiB, kMiB, 125s,
         "Waiting for the server: nothing has arrived for 2 min 5 s"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TransferSample sample;
        sample.received = row.received;
        sample.total = row.total;
        sample.bytesPerSecond = row.bytesPerSecond;
        sample.quietFor = row.quietFor;
        EXPECT_EQ(SpeedLine(sample), row.shown);
    }
}

// What Cancel and Pause asked shows at once; a quit closes the windows as
// soon as the engine has kept what arrived, and says nothing of its own.
TEST(ProgressWords, TheStatusSaysWhatThePersonAsked) {
    const struct {
        StopAsked asked;
        const char* status;
    } rows[] = {
        {StopAsked::None, "Receiving..."},
        {StopAsked::Cancel, "Cancelling..."},
        {StopAsked::Pause, "Pausing..."},
        {StopAsked::Quit, "Receiving..."},
    };
    for (const auto& row : rows) {
        TransferSample sample = HalfOfSixMegabytes();
        sample.stop = row.asked;
        EXPECT_EQ(StatusLine(sample), row.status) << static_cast<int>(row.asked);
    }
}

// What the window shows of one moment of a download, read from its labels.
struct Shown {
    QString title, name, origin, amount, speed, status;
};

Shown ShowInTheWindow(const TransferSample& sample) {
    vcl::TProgressWindow window(nullptr);
    Shown shown;
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        if (QWidget* progress = VisibleProgressWindow()) {
            reader.stop();
            const auto text = [&](const char* name) {
                return progress->findChild<QLabel*>(name)->text();
            };
            shown = {progress->windowTitle(), text("fileLabel"),  text("addressLabel"),
                     text("amountLabel"),     text("speedLabel"), text("statusLabel")};
            window.Finish();
        }
    });
    reader.start(10ms);
    QTimer::singleShot(10s, [&] { window.Finish(); });  // a deadline, should it never show
    window.Run([&] { return ProgressWords(sample, "http://127.0.0.1/setup.exe"); }, [] {}, 0ms);
    return shown;
}

// One convention in every locale: sizes and speeds read as the C locale
// writes them, also where the desktop's language writes 3,0 for 3.0.
TEST(ProgressWords, TheWindowShowsTheSameInEveryLocale) {
    const struct {
        const char* name;
        QLocale locale;
        const char* numbers;  // the C library's locale for numbers, where installed
    } rows[] = {
        {"the C locale", QLocale::c(), "C"},
        {"a German locale", QLocale(QLocale::German, QLocale::Germany), "de_DE.UTF-8"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QLocale before;
        const std::string numbersBefore = std::setlocale(LC_NUMERIC, nullptr);
        QLocale::setDefault(row.locale);
        std::setlocale(LC_NUMERIC, row.numbers);
        const Shown shown = ShowInTheWindow(HalfOfSixMegabytes());
        std::setlocale(LC_NUMERIC, numbersBefore.c_str());
        QLocale::setDefault(before);
        EXPECT_EQ(shown.title, "50% Downloading setup.exe") << "what a taskbar shows of the window";
        EXPECT_EQ(shown.name, "setup.exe");
        EXPECT_EQ(shown.origin, "from http://127.0.0.1/setup.exe");
        EXPECT_EQ(shown.amount, "3.0 MiB of 6.0 MiB");
        EXPECT_EQ(shown.speed, "1.0 MiB/s, about 3 s left");
        EXPECT_EQ(shown.status, "Receiving...");
    }
}

// Into a folder, the server's answer names the file: until then the window
// says it waits for that, and the amount is all it can tell.
TEST(ProgressWords, BeforeTheServerNamesTheFile) {
    TransferSample sample;
    sample.received = 512;
    const vcl::ProgressReport report = ProgressWords(sample, "http://127.0.0.1/");
    EXPECT_EQ(report.title, "Downloading");
    EXPECT_EQ(report.name, "Waiting for the server to name the file...");
    EXPECT_EQ(report.amount, "512 bytes");
    EXPECT_FALSE(report.done.has_value()) << "a busy bar";
    EXPECT_EQ(report.status, "Connecting...");
}

}  // namespace
