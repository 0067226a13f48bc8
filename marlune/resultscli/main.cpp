// marlune-results: asks the results database and sends waiting results on.
#include "files/groupshare.h"
#include "resultscli/resultscommand.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    // The sync and the prune write in a folder the station's operators share.
    shareCreatedFilesWithGroup();
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    ResultsCommand command(out, err, qEnvironmentVariable("MARLUNE_RESULTS_DB"));
    const int code = command.run(app.arguments().mid(1));
    out.flush();
    err.flush();
    return code;
}
