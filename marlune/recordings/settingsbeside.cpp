/*
 * Finds the settings file one folder above a recording and remembers the result by path, so
 * recordings that share a folder share one read.
 */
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
    // A file that cannot be read whole lends none of its limits.
    TestSettings settings = defaultSettings(StandardKind);
    if (QFileInfo::exists(path))
        settings = SettingsFile::readWithoutRepair(path, StandardKind).value_or(settings);
    // Defaults are remembered too, so a settings file that appears later is not noticed by this
    // object.
    m_read.insert(path, settings);
    return settings;
}
