// Marlune start-up spine: the context and the settings in force. The sensor test itself is
// built on top of this.
#include "records/recordfiles.h"
#include "settings/settingsfile.h"
#include "startup/appcontext.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    auto *context = new AppContext;
    context->settingsFile = new SettingsFile;
    context->settingsFile->setKind(StandardKind);
    context->settingsFile->setPath(
        SettingsFile::pathInCurrentDirectory(QLatin1StringView(SettingsFile::kStandardFileName)));
    context->settings = context->settingsFile->load();

    for (const char *folder : {"log", "NGLog", "data"})
        QDir().mkpath(QLatin1StringView(folder));
    RecordFiles::instance().createLogFile();
    RecordFiles::instance().createNgLogFile();
    appendDateAndSystem();

    QTextStream(stdout) << "Marlune: settings from " << context->settingsFile->path()
                        << ", log " << RecordFiles::instance().logFileName() << Qt::endl;
    return 0;
}
