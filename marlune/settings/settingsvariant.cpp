#include "settingsvariant.h"

#include "settings/settingsfile.h"
#include "startup/appcontext.h"

SettingsVariant SettingsVariant::forDevice(bool family5, const QString &identityText)
{
    if (!family5)
        return {QLatin1StringView(SettingsFile::kStandardFileName), StandardKind};
    if (identityText.startsWith(QLatin1StringView("PG")))
        return {QLatin1StringView(SettingsFile::kSmtpPGFileName), SmtpPGKind};
    return {QLatin1StringView(SettingsFile::kSmtpGFileName), SmtpGKind};
}

void loadSettingsVariant(AppContext &context)
{
    if (!context.settingsFile)
        return;
    const SettingsVariant variant = SettingsVariant::forDevice(context.family5Device, context.identityText);
    context.settingsFile->setKind(variant.kind);
    context.settingsFile->setPath(SettingsFile::pathInCurrentDirectory(variant.fileName));
    context.settings = context.settingsFile->load();
}
