#pragma once
// Options of the station's command-line programs: "--name value" pairs and "--flag" switches
// taken out of the argument list, so that what remains are the operands.

#include <QString>
#include <QStringList>

namespace cli {

// Takes "--name value" out of the arguments; false (with the reason) when its value is
// missing or it is given twice. `value` stays as it was when the option is absent.
inline bool takeOption(QStringList &arguments, const QString &name, QString &value, QString &problem)
{
    const qsizetype i = arguments.indexOf(name);
    if (i < 0)
        return true;
    if (i + 1 >= arguments.size() || arguments[i + 1].startsWith(QLatin1StringView("--"))) {
        problem = QStringLiteral("%1 needs a value").arg(name);
        return false;
    }
    value = arguments[i + 1];
    arguments.remove(i, 2);
    if (arguments.contains(name)) {
        problem = QStringLiteral("%1 is given twice").arg(name);
        return false;
    }
    return true;
}

// Takes "--name" out of the arguments; whether it was there.
inline bool takeFlag(QStringList &arguments, const QString &name)
{
    return arguments.removeAll(name) > 0;
}

// The first argument that looks like an option, or an empty string.
inline QString firstOption(const QStringList &arguments)
{
    for (const QString &a : arguments) {
        if (a.startsWith(QLatin1StringView("--")))
            return a;
    }
    return {};
}

} // namespace cli
