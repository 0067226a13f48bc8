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
    const auto read = QFileInfo::exists(path) ? SettingsFile::readWithoutRepair(path, StandardKind)
                                              : std::expected<TestSettings, QString>(std::unexpect);
    const TestSettings settings = read.value_or(defaultSettings(StandardKind));
    m_read.insert(path, settings);
    return settings;
}
