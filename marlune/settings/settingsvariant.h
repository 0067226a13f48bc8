#pragma once

#include <QString>

// Which settings file a frame uses: family-5 frames whose identity begins with "PG" use
// Marlune_Smtp_PG.xml (kind 1), other family-5 frames Marlune_Smtp_G.xml (kind 0), every
// other frame, and no frame, Marlune.xml (kind 2).
struct SettingsVariant
{
    QString fileName;
    int kind = 2;

    static SettingsVariant forDevice(bool family5, const QString &identityText);
};
