// marlune-judge: re-judges recorded tests and proposes limits from good frames.
#include "judge/judgecommand.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    JudgeCommand command(out, err);
    const int code = command.run(app.arguments().mid(1));
    out.flush();
    err.flush();
    return code;
}
