#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "vcl/forms.h"

// Two monitors side by side, the left one reaching left of the origin and
// lower down, so "the rectangle spanning all monitors" differs from either.
static const char kScreens[] = R"({
  "screens": [
    {"name": "left", "x": -800, "y": 100, "width": 800, "height": 600, "logicalDpi": 96},
    {"name": "right", "x": 0, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96}
  ]
})";

int main(int argc, char** argv) {
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(kScreens) < 0) {
        return 2;
    }
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));

    vcl::Application->Initialize();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
