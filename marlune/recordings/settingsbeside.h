#pragma once

#include "settings/testsettings.h"

#include <QHash>
#include <QString>

// The settings in force beside recordings: Marlune.xml in their working folder, or the
// defaults. Read once per folder however many recordings it holds.
class SettingsBeside
{
public:
    TestSettings of(const QString &dataPath);

private:
    QHash<QString, TestSettings> m_read;
};
