// Rendering a widget offscreen to an image and a PNG file, so page tests can
// check that a page draws and leave a picture of it for people to look at.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

class QWidget;

namespace orlentis::testing {

// Lays `widget` out at `size` (a zero width or height takes the widget's
// preferred one), shows it, lets pending events run and renders it.
QImage renderWidget(QWidget* widget, QSize size = {});

// Renders `widget` and writes "<name>.png" to the screenshots folder of the
// test artifacts ($ORLENTIS_TEST_ARTIFACTS/screenshots, else a temporary
// folder). Returns the file's path, or an empty text when writing failed.
QString saveScreenshot(QWidget* widget, const QString& name, QSize size = {});

// The path of "<name>.png" in the screenshots folder of the test artifacts,
// the folder made when missing.
QString screenshotPath(const QString& name);

// The number of distinct colours in `image`: 1 means nothing was drawn.
int distinctColours(const QImage& image);

} // namespace orlentis::testing
