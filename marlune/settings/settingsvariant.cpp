/*
 * Chooses file name and kind as a pair, so a file is repaired with its own variant's defaults.
 */
#include "settingsvariant.h"

#include "settings/settingsfile.h"

SettingsVariant SettingsVariant::forDevice(bool family5, const QString &identityText)
{
    if (!family5)
        return {QLatin1StringView(SettingsFile::kStandardFileName), StandardKind};
    // Case matters; an empty identity falls through to the G file.
    if (identityText.startsWith(QLatin1StringView("PG")))
        return {QLatin1StringView(SettingsFile::kSmtpPGFileName), SmtpPGKind};
    return {QLatin1StringView(SettingsFile::kSmtpGFileName), SmtpGKind};
}
