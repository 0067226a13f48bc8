#include "settingsbeside.h"

#include "settings/settingsfile.h"

#include <QDir>
#include <QFileInfo>

TestSettings SettingsBeside::of(const QString &dataPath)
{
    const QString path = QDir::cleanPath(QFileInfo(dataPath).absolutePath() + QStringLiteral("/../")
                                         + QLatin1StringView(SettingsFile::kStandardFileName));
    if (const auto known = m_read.constFind(path); known != m_read.cend())
        return *known;
    TestSettings settings = defaultSettings(StandardKind);
    QString ignored;
    if (QFileInfo::exists(path) && !SettingsFile::readWithoutRepair(path, StandardKind, settings, ignored))
        settings = defaultSettings(StandardKind);
    m_read.insert(path, settings);
    return settings;
}
