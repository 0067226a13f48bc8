#pragma once

#include <QString>

// One field of a CSV row as spreadsheet programs read it: quoted when it holds a comma, a quote
// or a line break (a quote doubled), and a text that a spreadsheet would take for a formula (one
// starting with =, +, -, @, a tab or a carriage return: a station or model named "=HYPERLINK(...)")
// written with a leading apostrophe, which the spreadsheet shows as text and does not display.
// The fields of an export are never negative numbers, so no number is changed.
inline QString csvField(const QString &value)
{
    QString field = value;
    if (!field.isEmpty() && QStringView(u"=+-@\t\r").contains(field.front()))
        field.prepend(QLatin1Char('\''));
    if (!field.contains(QLatin1Char(',')) && !field.contains(QLatin1Char('"')) && !field.contains(QLatin1Char('\n'))
        && !field.contains(QLatin1Char('\r')))
        return field;
    field.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + field + QLatin1Char('"');
}
