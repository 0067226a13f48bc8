// marlune-judge: re-judges recorded tests and proposes limits from good frames.
#include "judge/judgecommand.h"

#include <QGuiApplication>

int main(int argc, char *argv[])
{
    // Pictures need a font database, so a GUI application, but never a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    JudgeCommand command(out, err);
    const int code = command.run(app.arguments().mid(1));
    out.flush();
    err.flush();
    return code;
}
