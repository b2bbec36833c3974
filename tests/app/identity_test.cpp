#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QIcon>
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

}  // namespace
