#pragma once

#include <QHash>
#include <QIcon>
#include <QString>

// The texts of the drawing test's windows, by control, command or window number, and its
// icon. A language resource library carries its own as Qt resources under :/VantrelTestRes/;
// without one the program's own texts are used.
class Captions
{
public:
    // The program's own texts (Chinese, as the templates carry them) and icon.
    static Captions builtIn();
    // The texts of the loaded resource library, or the built-in ones without a library.
    static Captions current();

    QString text(int id) const { return m_texts.value(id); }
    QIcon icon() const { return m_icon; }

    // Window captions have numbers of their own: 131 the message window, 132 the setup dialog,
    // 130 the popup menu's title.
    enum Window { MenuTitle = 130, MessageCaption = 131, SetupCaption = 132 };

private:
    QHash<int, QString> m_texts;
    QIcon m_icon;
};

// The language resource library for a run: the system locale or "/R:" chooses the file, and
// it is loaded from the program folder. Its resources are registered while it stays loaded.
class ResourceLibrary
{
public:
    // "VantrelTestRes_ch" for a Chinese (China) system, else "VantrelTestRes_en", as a
    // library file name; "/R:" anywhere in the command line replaces it with what follows,
    // every space left out.
    static QString chooseFileName(const QString &commandLine, const QString &systemLocale);

    bool load(const QString &programFolder, const QString &fileName);
    bool isLoaded() const { return m_loaded; }

private:
    bool m_loaded = false;
};
