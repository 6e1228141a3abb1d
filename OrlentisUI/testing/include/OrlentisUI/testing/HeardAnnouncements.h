// What a screen reader hears announced while one of these lives: the names
// of the alerts that come up (announce()), in order. Qt's AT-SPI bridge
// passes on an object of the alert role being shown, which screen readers
// read out; this notes the same.
#pragma once

#include <QObject>
#include <QStringList>

namespace orlentis::testing {

class HeardAnnouncements : public QObject {
public:
    HeardAnnouncements();
    ~HeardAnnouncements() override;

    QStringList messages() const { return m_heard; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QStringList m_heard;
};

} // namespace orlentis::testing
