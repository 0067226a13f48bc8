#pragma once
// Options of the station's command-line programs, read by QCommandLineParser: "--name value"
// options and "--flag" switches, in any order among the operands. Every program refuses an
// unknown option, an option without its value and an option given twice in the same words,
// and says why with "cannot" and exit code 2.

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <expected>
#include <optional>

namespace cli {

// Exit code of every program for "cannot" and for a usage error.
constexpr int kCannot = 2;

// Writes "program: why" to `err` and gives kCannot.
inline int cannot(QTextStream &err, const char *program, const QString &why)
{
    err << program << ": " << why << "\n";
    err.flush();
    return kCannot;
}

class CommandOptions
{
public:
    // `valued`: the options that take a value ("--by"); `flags`: the switches ("--json").
    CommandOptions(const QStringList &valued, const QStringList &flags)
    {
        m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        m_parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
        for (const QString &name : valued)
            m_parser.addOption(QCommandLineOption(bare(name), QString(), QStringLiteral("value")));
        for (const QString &name : flags)
            m_parser.addOption(QCommandLineOption(bare(name)));
        m_valued = valued;
    }

    // The reason when the arguments hold an unknown option, an option without its value (the
    // next word is another option) or an option given twice.
    std::expected<void, QString> parse(const QStringList &arguments)
    {
        if (!m_parser.parse(QStringList{QStringLiteral("program")} + arguments)) {
            const QStringList unknown = m_parser.unknownOptionNames();
            return std::unexpected(unknown.isEmpty() ? QStringLiteral("%1 needs a value").arg(missingValueOf(arguments))
                                                     : QStringLiteral("unknown option --%1").arg(unknown.first().left(40)));
        }
        for (const QString &name : m_valued) {
            const QStringList values = m_parser.values(bare(name));
            if (values.size() > 1)
                return std::unexpected(QStringLiteral("%1 is given twice").arg(name));
            if (values.size() == 1 && values.first().startsWith(QLatin1StringView("--")))
                return std::unexpected(QStringLiteral("%1 needs a value").arg(name));
        }
        return {};
    }

    QString value(const QString &name, const QString &fallback = {}) const
    {
        return m_parser.isSet(bare(name)) ? m_parser.value(bare(name)) : fallback;
    }
    bool isSet(const QString &name) const { return m_parser.isSet(bare(name)); }
    // A whole number from `lowest` to `highest`, `fallback` when the option is absent;
    // "--top x: a number from 1 to 100" (`what` in place of "a number") when it is not one.
    std::expected<int, QString> number(const QString &name, int fallback, int lowest, int highest,
                                       const QString &what = QStringLiteral("a number")) const
    {
        if (!isSet(name))
            return fallback;
        bool ok = false;
        const QString text = value(name);
        const int n = text.toInt(&ok);
        if (ok && n >= lowest && n <= highest)
            return n;
        return std::unexpected(QStringLiteral("%1 %2: %3 from %4 to %5").arg(name, text.left(40), what).arg(lowest).arg(highest));
    }
    QStringList operands() const { return m_parser.positionalArguments(); }

private:
    static QString bare(const QString &name) { return name.startsWith(QLatin1StringView("--")) ? name.mid(2) : name; }
    // The valued option that ends the arguments without its value.
    QString missingValueOf(const QStringList &arguments) const
    {
        return arguments.isEmpty() ? QString() : arguments.last();
    }

    QCommandLineParser m_parser;
    QStringList m_valued;
};

} // namespace cli
