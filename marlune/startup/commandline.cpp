/*
 * Scans the arguments once into a plain options record, from which localeNameFor later picks the
 * locale name. Unknown options and stray words are skipped without an error.
 */
#include "commandline.h"

#include "startup/sharedconstants.h"

#include <cstdlib>
#include <cstring>

StartupOptions parseCommandLine(int argc, char **argv)
{
    StartupOptions options;
    // The program path is never an option: on Linux it starts with "/" whenever the program is
    // started by its full path.
    for (int i = 1; i < argc;) {
        const char *argument = argv[i];
        if (!argument || (argument[0] != '-' && argument[0] != '/')) {
            ++i;
            continue;
        }
        const auto is = [argument](const char *word) { return std::strcmp(argument, word) == 0; };
        // Whole words are compared before the letter test. Each flag is or-ed with its earlier
        // value, so a later word cannot switch it off.
        if (is("--unattended") || is("--help") || is("-h") || is("--version") || is("-platform") || is("--platform")) {
            options.unattended = options.unattended || is("--unattended");
            options.help = options.help || is("--help") || is("-h");
            options.version = options.version || is("--version");
            options.platformGiven = options.platformGiven || is("-platform") || is("--platform");
            ++i;
            continue;
        }
        const char letter = argument[1];
        if (letter == 'L' || letter == 'l') {
            // A trailing -L has no value to read, so the scan ends with languageGiven still false.
            if (i + 1 >= argc)
                break;
            // Text that is not a number gives 0, and "-1" wraps to 65535, which localeNameFor
            // treats as an index with no entry.
            options.languageIndex = quint16(std::strtol(argv[i + 1], nullptr, 10));
            options.languageGiven = true;
            i += 2;
        } else if (letter == 'T' || letter == 't') {
            options.testFlag = true;
            // The step may pass argc when -T comes last; the loop condition then ends the scan.
            i += 2;
        } else {
            ++i;
        }
    }
    return options;
}

QString localeNameFor(const StartupOptions &options, const QString &systemLocale)
{
    if (!options.languageGiven)
        return systemLocale;
    // The index is unsigned, so only the upper bound needs a test: 1 gives "zh_CN", 2 falls
    // through to "en_US".
    if (options.languageIndex < kLocaleNames.size())
        return QLatin1StringView(kLocaleNames[options.languageIndex]);
    return QLatin1StringView(kLocaleNames[0]);
}
