#include <QGuiApplication>
#include <QtGlobal>

#include <gtest/gtest.h>

// Every layer's tests share this entry: one Qt application object on the offscreen platform,
// so fonts, images and widgets work without a display.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
