// Offscreen widget rendering for tests.
#include "OrlentisUI/testing/Screenshot.h"

#include <QApplication>
#include <QDir>
#include <QLayout>
#include <QSet>
#include <QWidget>

namespace orlentis::testing {

QImage renderWidget(QWidget* widget, QSize size)
{
    // The style is applied first because it can change the size hints read below.
    widget->ensurePolished();
    if (widget->layout())
        widget->layout()->activate();
    // A zero width or height takes the widget's own preference for it.
    const QSize preferred = widget->sizeHint().expandedTo(widget->minimumSizeHint());
    // A size of {420, 0} gives a width of 420 and, for a widget with wrapped text, the height it
    // needs at 420. With {0, 0} both come from the preferred size.
    widget->resize(size.width() > 0 ? size.width() : preferred.width(),
        size.height() > 0 ? size.height() : widget->hasHeightForWidth() && size.width() > 0 ? widget->heightForWidth(size.width())
                                                                                            : preferred.height());
    widget->show();
    // Let show, layout and polish events run before rendering.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    return widget->grab().toImage();
}

QString screenshotPath(const QString& name)
{
    // A variable that is set but empty counts as unset.
    const QString root = qEnvironmentVariableIsEmpty("ORLENTIS_TEST_ARTIFACTS") ? QDir::tempPath()
                                                                                : qEnvironmentVariable("ORLENTIS_TEST_ARTIFACTS");
    QDir folder(root);
    // This also succeeds when the folder exists already, so repeated calls are fine.
    if (!folder.mkpath(QStringLiteral("screenshots")))
        return {};
    return folder.filePath(QStringLiteral("screenshots/") + name + QStringLiteral(".png"));
}

QString saveScreenshot(QWidget* widget, const QString& name, QSize size)
{
    const QImage image = renderWidget(widget, size);
    const QString path = screenshotPath(name);
    // The path is tested first, so nothing is written when the folder could not be made.
    return !path.isEmpty() && image.save(path, "PNG") ? path : QString();
}

int distinctColours(const QImage& image)
{
    QSet<QRgb> colours;
    // One fixed format lets each line be read as QRgb values. Alpha counts too, and a null image
    // gives 0.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            colours.insert(line[x]);
    }
    return int(colours.size());
}

} // namespace orlentis::testing
