// Work that must not hold up a window starts only after the window's first
// paint, and its result reaches its handler on the main thread, or nowhere
// once the form is gone.
#include "vcl/background_work.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <latch>
#include <thread>

#include "vcl/qt_access.h"
#include "vcl/vcl.h"

namespace {

constexpr int kDeadlineMs = 60 * 1000;

class PaintSeen : public QObject {
  public:
    std::atomic<bool> painted{false};

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted = true;
        }
        return false;
    }
};

TEST(BackgroundWork, StartsAfterTheFirstPaintAndHandsItsResultToTheMainThread) {
    auto* form = new vcl::TForm(vcl::Application);
    PaintSeen seen;
    vcl::Widget(form)->installEventFilter(&seen);
    auto* work = new vcl::TBackgroundWork(form);
    std::atomic<bool> paintedBeforeWork{false};
    int handed = 0;
    std::thread::id handledOn;
    work->StartAfterFirstPaint<int>(
        [&] {
            paintedBeforeWork = seen.painted.load();
            return 42;
        },
        [&](int result) {
            handed = result;
            handledOn = std::this_thread::get_id();
        });
    form->Show();
    ASSERT_TRUE(QTest::qWaitFor([work] { return work->Finished(); }, kDeadlineMs));
    EXPECT_TRUE(paintedBeforeWork);
    EXPECT_EQ(handed, 42);
    EXPECT_EQ(handledOn, std::this_thread::get_id());
    delete form;
}

TEST(BackgroundWork, AFormDestroyedMeanwhileWaitsForTheWorkAndDropsItsResult) {
    auto* form = new vcl::TForm(vcl::Application);
    auto* work = new vcl::TBackgroundWork(form);
    std::atomic<bool> started{false};
    std::latch release(1);
    bool handed = false;
    work->StartAfterFirstPaint<int>(
        [&] {
            started = true;
            release.wait();
            return 1;
        },
        [&](int) { handed = true; });
    form->Show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, kDeadlineMs));
    release.count_down();
    delete form;  // waits for the work, whose result is then queued
    QCoreApplication::processEvents();
    EXPECT_FALSE(handed);
}

}  // namespace
