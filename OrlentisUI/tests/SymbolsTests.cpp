// Every symbol the tools and categories name shows an icon, also without a
// desktop icon theme.
#include "OrlentisCore/ToolManifest.h"
#include "OrlentisUI/Symbols.h"
#include "OrlentisUI/testing/Screenshot.h"

#include <QGridLayout>
#include <QLabel>
#include <gtest/gtest.h>

using namespace orlentis;

TEST(Symbols, EveryNamedSymbolHasADrawing)
{
    QStringList names {"tray", "square.and.arrow.down", "exclamationmark.triangle.fill", "record.circle", "sparkles",
        "rectangle.split.2x2", "rectangle.split.2x1", "photo.on.rectangle.angled", "photo.badge.arrow.down"};
    for (ToolCategory category : allToolCategories())
        names.append(symbol(category));
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(hasBundledSymbol(name));
        EXPECT_FALSE(themeIconName(name).isEmpty());
        const QIcon icon = symbolIcon(name, Qt::black);
        ASSERT_FALSE(icon.isNull());
        const QImage image = icon.pixmap(QSize(32, 32)).toImage();
        EXPECT_GT(orlentis::testing::distinctColours(image), 1); // something was drawn
    }
    // Unknown names still get an icon, the generic one.
    EXPECT_FALSE(hasBundledSymbol(QStringLiteral("no.such.symbol")));
    EXPECT_FALSE(symbolIcon(QStringLiteral("no.such.symbol")).isNull());
}

TEST(Symbols, TintColoursTheDrawing)
{
    const QImage red = symbolIcon(QStringLiteral("stop.fill"), QColor(Qt::red)).pixmap(QSize(24, 24)).toImage();
    const QColor centre = red.pixelColor(12, 12);
    EXPECT_EQ(centre.red(), 255);
    EXPECT_EQ(centre.green(), 0);
}

TEST(Symbols, EachNameHasItsOwnDrawing)
{
    // A name without a drawing of its own would fall back to the generic
    // icon, or share another name's picture: each must look different. The
    // sheet of all of them goes to the test artifacts for people to look over.
    const QStringList names {"film", "waveform", "photo", "doc.richtext", "folder", "camera.viewfinder",
        "macwindow.on.rectangle", "record.circle", "record.circle.fill", "sparkles", "rectangle.split.2x2", "tray",
        "square.and.arrow.down", "exclamationmark.triangle.fill", "checkmark.circle.fill", "xmark.circle.fill",
        "magnifyingglass", "trash", "play.fill", "pause.fill", "stop.fill", "music.note", "captions.bubble",
        "speaker.wave.2", "display", "person.crop.square", "internaldrive", "clock", "house", "gauge.with.dots.needle.67percent",
        "photo.on.rectangle.angled", "rectangle.lefthalf.filled", "arrow.clockwise", "wand.and.stars", "cube.box", "lock.fill"};
    auto picture = [](const QString& name) {
        const QImage image = symbolIcon(name, Qt::black).pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
        return QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    };
    QHash<QByteArray, QString> drawnBy {{picture(QStringLiteral("no.such.symbol")), QStringLiteral("the generic icon")}};
    QWidget sheet;
    auto* grid = new QGridLayout(&sheet);
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QByteArray pixels = picture(names[i]);
        EXPECT_FALSE(drawnBy.contains(pixels)) << names[i].toStdString() << " looks like " << drawnBy.value(pixels).toStdString();
        drawnBy.insert(pixels, names[i]);
        auto* label = new QLabel;
        label->setPixmap(symbolIcon(names[i]).pixmap(QSize(32, 32)));
        label->setToolTip(names[i]);
        grid->addWidget(label, int(i / 9), int(i % 9));
    }
    orlentis::testing::saveScreenshot(&sheet, QStringLiteral("Symbols"));
}
