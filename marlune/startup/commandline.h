#pragma once

#include <QString>

// What the command line sets before any object exists: -L n (0 English, 1 Simplified Chinese)
// and -T, which swallows the argument after it and has no effect. Only the first two characters
// of an argument count, "/" works as "-", and the letter's case is ignored. The program path is
// not an argument.
// Whole words are read in the same scan: --unattended, -h or --help, --version, and -platform or
// --platform (Qt's, which names the platform plugin).
struct StartupOptions
{
    quint16 languageIndex = 0;
    bool languageGiven = false;
    bool testFlag = false;
    bool unattended = false;
    bool help = false;
    bool version = false;
    bool platformGiven = false;
};

StartupOptions parseCommandLine(int argc, char **argv);

// The catalogue to load: the -L entry of the locale table, else the system locale's name.
// An index with no entry loads English.
QString localeNameFor(const StartupOptions &options, const QString &systemLocale);
