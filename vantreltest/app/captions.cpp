/*
 * Keeps the numbered texts of the windows with an icon, and chooses and loads the library that may
 * replace them. builtIn() fills the whole table; current() starts from that and lays the
 * registered captions resource over it. The two halves meet only in Qt's resource system, so
 * ResourceLibrary::load() has to run before current() for a library's texts to be found.
 */
#include "captions.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QPainter>
#include <QPixmap>

namespace {

const char *const kCaptionsResource = ":/VantrelTestRes/captions.json";
const char *const kIconResource = ":/VantrelTestRes/icon.png";

// The program's own icon: a white canvas with three coloured strokes.
QIcon drawnIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::white);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(120, 120, 120), 1));
    p.drawRect(0, 0, 31, 31);
    const QColor colours[] = {QColor(255, 0, 0), QColor(0, 160, 0), QColor(0, 0, 255)};
    for (int i = 0; i < 3; ++i) {
        p.setPen(QPen(colours[i], 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(5 + 8 * i, 26, 12 + 8 * i, 6);
    }
    return QIcon(pixmap);
}

} // namespace

Captions Captions::builtIn()
{
    Captions c;
    // A number with no entry reads as an empty string through text().
    c.m_texts = {
        {1012, QStringLiteral("清除")},    {1014, QStringLiteral("设置")},     {1015, QStringLiteral("退出")},
        {MessageCaption, QStringLiteral("Message")}, {1010, QStringLiteral("Message")},
        {MenuTitle, QStringLiteral("File")},  {32778, QStringLiteral("显示按钮")}, {32775, QStringLiteral("隐藏按钮")},
        {32773, QStringLiteral("清除")},   {32771, QStringLiteral("设置")},    {32772, QStringLiteral("退出")},
        {SetupCaption, QStringLiteral("Setup")}, {1, QStringLiteral("确定")}, {2, QStringLiteral("取消")},
        {1035, QStringLiteral("Line Width(000)")}, {1030, QStringLiteral("<-")}, {1031, QStringLiteral("->")},
        {1034, QStringLiteral("Show Grid(000)")}, {1032, QStringLiteral("<-")}, {1033, QStringLiteral("->")},
        {1029, QStringLiteral("颜色")},     {1036, QString()},                 {1045, QStringLiteral("输入源选择")},
        {1037, QStringLiteral("Mouse")},     {1038, QStringLiteral("Touch")},  {1039, QStringLiteral("Tuio1.1")},
        {1040, QStringLiteral("Tuio2.0")},   {1041, QStringLiteral("<a>VantrelTest version 2.0.3.1</a>")},
        {1042, QStringLiteral("相同颜色")}, {1043, QStringLiteral("无右键")},   {1044, QStringLiteral("抬笔检测")},
    };
    c.m_icon = drawnIcon();
    return c;
}

Captions Captions::current()
{
    Captions c = builtIn();
    QFile file{QString::fromLatin1(kCaptionsResource)};
    if (file.open(QIODevice::ReadOnly)) {
        // Unreadable JSON parses to an empty object, which leaves every built-in text in place.
        const QJsonObject texts = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = texts.begin(); it != texts.end(); ++it) {
            bool ok = false;
            const int id = it.key().toInt(&ok);
            // Keys are numbers written as text: "1014" replaces one entry, while a key such as
            // "title" is skipped.
            if (ok)
                c.m_texts.insert(id, it.value().toString());
        }
    }
    // Without the check, a missing resource would replace the drawn icon by one with no picture.
    if (QFile::exists(QLatin1StringView(kIconResource)))
        c.m_icon = QIcon(QLatin1StringView(kIconResource));
    return c;
}

QString ResourceLibrary::chooseFileName(const QString &commandLine, const QString &systemLocale)
{
    // Only the exact name zh_CN selects the Chinese file; zh_TW gets the English one.
    QString name = systemLocale == QLatin1StringView("zh_CN") ? QStringLiteral("libVantrelTestRes_ch.so")
                                                               : QStringLiteral("libVantrelTestRes_en.so");
    const qsizetype option = commandLine.indexOf(QLatin1StringView("/R:"));
    if (!commandLine.isEmpty() && option >= 0) {
        // Everything after the option counts, to the end of the line: "/R: my res.so" gives
        // "myres.so". If only spaces follow, the locale's choice stands.
        QString given = commandLine.mid(option + 3);
        given.remove(QLatin1Char(' '));
        if (!given.isEmpty())
            name = given;
    }
    return name;
}

// The two parts are joined without a separator, so programFolder must end in a slash.
bool ResourceLibrary::load(const QString &programFolder, const QString &fileName)
{
    // Loading the library registers its resources; it stays loaded until the program ends
    // (a QLibrary going out of scope does not unload).
    QLibrary library(programFolder + fileName);
    m_loaded = library.load();
    return m_loaded;
}
