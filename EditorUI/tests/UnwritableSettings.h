// A settings store that cannot be written (its folder is a plain file), for
// tests of what happens when the user's settings refuse a change. Works as
// root too, unlike a folder without write permission.
#pragma once

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

namespace orlentis::testing {

class UnwritableSettings {
public:
    UnwritableSettings()
    {
        QFile blocker(m_dir.filePath("blocked"));
        blocker.open(QIODevice::WriteOnly);
    }

    std::function<std::unique_ptr<QSettings>()> factory() const
    {
        return [file = m_dir.filePath("blocked/settings.ini")] {
            return std::make_unique<QSettings>(file, QSettings::IniFormat);
        };
    }

private:
    QTemporaryDir m_dir;
};

} // namespace orlentis::testing
