#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QMap>
#include <QWidget>
#include <cstdint>

#include "Unit1.h"
#include "Unit2.h"
#include "vcl/qt_access.h"

namespace {

std::uint16_t Le16(const QByteArray& bytes, int at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                      static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

TEST(Identity, TheIconHoldsFiveImagesOfTheClassicSizesAndDepths) {
    QFile file(":/icons/veltrane.ico");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray ico = file.readAll();
    ASSERT_GE(ico.size(), 6 + 5 * 16);
    ASSERT_EQ(Le16(ico, 4), 5) << "images in the icon";

    struct Entry {
        int size;
        int bitsPerPixel;
    };
    const Entry expected[] = {{32, 8}, {48, 32}, {16, 4}, {16, 8}, {32, 4}};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const int entry = 6 + i * 16;
        EXPECT_EQ(static_cast<std::uint8_t>(ico[entry]), expected[i].size);
        EXPECT_EQ(static_cast<std::uint8_t>(ico[entry + 1]), expected[i].size);
        EXPECT_EQ(Le16(ico, entry + 6), expected[i].bitsPerPixel);
    }
}

TEST(Identity, BothWindowsAndTheApplicationCarryTheIconAndName) {
    EXPECT_EQ(QCoreApplication::applicationName(), "Veltrane");
    EXPECT_EQ(vcl::Application->Title(), "Veltrane");
    const QIcon icon = QApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    for (const QSize size : {QSize(16, 16), QSize(32, 32), QSize(48, 48)}) {
        EXPECT_TRUE(icon.availableSizes().contains(size)) << size.width();
    }
    for (const vcl::TForm* form :
         {static_cast<vcl::TForm*>(Form1), static_cast<vcl::TForm*>(Form2)}) {
        EXPECT_EQ(vcl::Widget(form)->windowIcon().cacheKey(), icon.cacheKey());
    }
}

// The keys of the [Desktop Entry] group of a desktop entry file.
QMap<QString, QString> DesktopEntryKeys(const QString& path) {
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return keys;
    }
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith('[')) {
            inEntry = line == "[Desktop Entry]";
        } else if (inEntry && line.contains('=')) {
            keys.insert(line.section('=', 0, 0), line.section('=', 1));
        }
    }
    return keys;
}

// Docks match a window to its menu entry by the Wayland app id (Qt's desktop
// file name) or, on X11, by the window class (Qt's application name) against
// StartupWMClass; the icon is looked up by the entry's Icon key.
TEST(Identity, TheWindowSystemFindsTheInstalledDesktopEntry) {
    const QString entry = QStringLiteral(VELTRANE_DESKTOP_ENTRY);
    const QMap<QString, QString> keys = DesktopEntryKeys(entry);
    ASSERT_FALSE(keys.isEmpty()) << entry.toStdString();
    const QString id = QGuiApplication::desktopFileName();
    EXPECT_EQ(QFileInfo(entry).fileName(), id + ".desktop");
    EXPECT_EQ(keys.value("Icon"), id);
    EXPECT_EQ(keys.value("StartupWMClass"), QCoreApplication::applicationName());
    // %u: a browser or a file manager may hand it one address.
    EXPECT_EQ(keys.value("Exec"), "veltrane %u");
    // A file manager offers it for Metalink files of both versions, which it follows.
    EXPECT_EQ(keys.value("MimeType"), "application/metalink4+xml;application/metalink+xml;");
}

// The icon theme's pictures are the program icon's art: at 48 pixels, where
// the icon holds a 32-bit image, they are the same pixels.
TEST(Identity, TheThemeIconIsTheProgramIconsArt) {
    QImageReader reader(":/icons/veltrane.ico");
    QImage fromIco;
    do {
        const QImage image = reader.read();
        if (image.size() == QSize(48, 48) && image.hasAlphaChannel()) {
            fromIco = image;
        }
    } while (reader.jumpToNextImage());
    ASSERT_FALSE(fromIco.isNull()) << "the icon's 48x48 32-bit image";

    const QImage fromTheme(QStringLiteral(VELTRANE_THEME_ICONS "/48x48.png"));
    ASSERT_EQ(fromTheme.size(), QSize(48, 48));
    // Premultiplied, so fully transparent pixels compare equal whatever colour they keep.
    EXPECT_EQ(fromTheme.convertToFormat(QImage::Format_ARGB32_Premultiplied),
              fromIco.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

}  // namespace
