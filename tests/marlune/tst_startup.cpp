// Start-up decisions: the command line, the catalogue, the settings file of a frame.
#include "settings/settingsvariant.h"
#include "startup/commandline.h"
#include "startup/unattendedrun.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

namespace {

// The options of a command line as main() receives it: the program path, then the arguments.
StartupOptions parsed(const QString &program, const QStringList &arguments)
{
    // The pointers in argv lead into these arrays, so storage has to be complete before the first
    // one is taken and must outlive the parsing.
    QList<QByteArray> storage{program.toLocal8Bit()};
    for (const QString &a : arguments)
        storage << a.toLocal8Bit();
    QList<char *> argv;
    for (QByteArray &a : storage)
        argv << a.data();
    // The list has no null pointer after the last argument, unlike the argv of main(), so the
    // count alone marks the end.
    return parseCommandLine(int(argv.size()), argv.data());
}

} // namespace

// Tests the choices made before a window opens: which options the command line gives, which locale
// follows from them, which settings file suits a device and what the catalogues hold. Most tests
// are tables, with a _data() function naming the cases and its partner running one row at a time.
// Command lines pass through parsed(), so the parser gets them in the form main() would.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    // An unattended run refuses a folder that cannot take its records (even root cannot write
    // in /proc) before it tests anything, and takes one that can.
    void foldersForTheRecords()
    {
        // An empty answer means that the folder can be used; any other is the text of the problem.
        QVERIFY(!UnattendedRun::folderProblem(QStringLiteral("/proc")).isEmpty());
        QVERIFY(UnattendedRun::folderProblem(QStringLiteral("/proc")).contains(QStringLiteral("cannot write its records in /proc")));
        QTemporaryDir writable;
        QCOMPARE(UnattendedRun::folderProblem(writable.path()), QString());
        // Trying the folder must leave nothing in it. Hidden files are listed too, so that a
        // leftover whose name starts with a dot would show.
        QCOMPARE(QDir(writable.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void commandLine_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments"); // after the program path
        QTest::addColumn<bool>("languageGiven");
        QTest::addColumn<int>("languageIndex");
        QTest::addColumn<bool>("testFlag");
        QTest::addColumn<QString>("locale");       // with a system locale of de_DE
        QTest::newRow("none") << "Marlune" << QStringList() << false << 0 << false << "de_DE";
        QTest::newRow("-L 1") << "Marlune" << QStringList{"-L", "1"} << true << 1 << false << "zh_CN";
        QTest::newRow("/l 0") << "Marlune" << QStringList{"/l", "0"} << true << 0 << false << "en_US";
        // Without a value behind it the option counts as not given, so the system's locale stands.
        QTest::newRow("-L last") << "Marlune" << QStringList{"-L"} << false << 0 << false << "de_DE";
        // A word that is no number reads as index 0 but still counts as given, so the result is
        // en_US and not the system's locale.
        QTest::newRow("-L word") << "Marlune" << QStringList{"-L", "chinese"} << true << 0 << false << "en_US";
        // -T takes the argument behind it along, whatever it is. The -L is used up that way, and
        // the 1 left over is no option.
        QTest::newRow("-T swallows -L") << "Marlune" << QStringList{"-T", "-L", "1"} << false << 0 << true << "de_DE";
        QTest::newRow("-t alone") << "Marlune" << QStringList{"-t"} << false << 0 << true << "de_DE";
        QTest::newRow("first two characters") << "Marlune" << QStringList{"-Language", "1"} << true << 1 << false << "zh_CN";
        // The index is kept as 5 although no language has it. As the option was given, the choice
        // falls back to en_US instead of the system's locale.
        QTest::newRow("index without entry") << "Marlune" << QStringList{"-L", "5"} << true << 5 << false << "en_US";
        // 65537 is 65536 + 1, so 16 bits keep 1, the index of zh_CN.
        QTest::newRow("index wraps to 16 bits") << "Marlune" << QStringList{"-L", "65537"} << true << 1 << false << "zh_CN";
        QTest::newRow("other options ignored") << "Marlune" << QStringList{"--unattended", "-x", "1"} << false << 0 << false << "de_DE";
        QTest::newRow("-L twice, last wins") << "Marlune" << QStringList{"-L", "0", "/L", "1"} << true << 1 << false << "zh_CN";
        // The program path is never an option, wherever the program lies.
        QTest::newRow("/tmp/st/Marlune -L 1") << "/tmp/st/Marlune" << QStringList{"-L", "1"} << true << 1 << false << "zh_CN";
        // Since two characters decide, this path would read as /l and one under /tmp as /t if the
        // scan began at the program path.
        QTest::newRow("/lab/Marlune -L 1") << "/lab/Marlune" << QStringList{"-L", "1"} << true << 1 << false << "zh_CN";
        QTest::newRow("/tmp/Marlune alone") << "/tmp/Marlune" << QStringList() << false << 0 << false << "de_DE";
        // Scanned from the program name, this would be a complete "-L 1" and give index 1.
        QTest::newRow("program named -L") << "-L" << QStringList{"1"} << false << 0 << false << "de_DE";
    }
    void commandLine()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(bool, languageGiven);
        QFETCH(int, languageIndex);
        QFETCH(bool, testFlag);
        QFETCH(QString, locale);
        const StartupOptions options = parsed(program, arguments);
        QCOMPARE(options.languageGiven, languageGiven);
        QCOMPARE(int(options.languageIndex), languageIndex);
        QCOMPARE(options.testFlag, testFlag);
        // The system locale is passed in, so the result does not depend on the machine. de_DE
        // belongs to neither language index, which makes the fallback visible.
        QCOMPARE(localeNameFor(options, QStringLiteral("de_DE")), locale);
    }

    // The whole words share the scan with the two-letter options and leave them as they are.
    void wholeWords_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected"); // unattended, help, version, platform, then -L's index
        QTest::newRow("none") << QStringList() << "----0";
        QTest::newRow("unattended, offscreen") << QStringList{"--unattended", "-platform", "offscreen", "-L", "1"} << "u--p1";
        QTest::newRow("--platform") << QStringList{"--platform", "xcb"} << "---p0";
        QTest::newRow("-h") << QStringList{"-h"} << "-h--0";
        QTest::newRow("--help after -L") << QStringList{"-L", "1", "--help"} << "-h--1";
        QTest::newRow("--version") << QStringList{"--version"} << "--v-0";
        // Unlike the two-letter options, these must match to the end, so a longer word with the
        // same beginning sets nothing.
        QTest::newRow("a word that is none") << QStringList{"--unattendedly", "-hx"} << "----0";
    }
    void wholeWords()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        const StartupOptions o = parsed(QStringLiteral("/opt/marlune/Marlune"), arguments);
        // The four marks go in with one call and the index with the next. An unattended offscreen
        // run with -L 1 thus reads "u--p1".
        const QString seen = QStringLiteral("%1%2%3%4%5").arg(o.unattended ? "u" : "-", o.help ? "h" : "-", o.version ? "v" : "-",
                                                           o.platformGiven ? "p" : "-").arg(o.languageIndex);
        QCOMPARE(seen, expected);
    }

    void settingsVariants_data()
    {
        QTest::addColumn<bool>("family5");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("kind");
        // Upper-case PG at the start of the identity selects kind 1; the rest of the text plays no
        // part.
        QTest::newRow("PG model") << true << "PG65-Q\r\n\r\nVID: " << "Marlune_Smtp_PG.xml" << 1;
        QTest::newRow("other model") << true << "G65-Q\r\n\r\nVID: " << "Marlune_Smtp_G.xml" << 0;
        QTest::newRow("lower case pg") << true << "pg65" << "Marlune_Smtp_G.xml" << 0;
        // An identity shorter than two characters is allowed and takes the file of the other
        // models.
        QTest::newRow("one character") << true << "P" << "Marlune_Smtp_G.xml" << 0;
        QTest::newRow("empty identity") << true << "" << "Marlune_Smtp_G.xml" << 0;
        // Outside family 5 the identity is not considered: even PG65 gets the kind-2 file.
        QTest::newRow("not family 5") << false << "PG65" << "Marlune.xml" << 2;
    }
    void settingsVariants()
    {
        QFETCH(bool, family5);
        QFETCH(QString, identity);
        QFETCH(QString, file);
        QFETCH(int, kind);
        const SettingsVariant variant = SettingsVariant::forDevice(family5, identity);
        QCOMPARE(variant.fileName, file);
        QCOMPARE(variant.kind, kind);
    }

    void catalogues_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("translated");
        QTest::newRow("Chinese Start") << "zh_CN" << "TabPanel" << "Start (Enter)" << "开始(Enter)";
        QTest::newRow("Chinese Stop ...") << "zh_CN" << "TabPanel" << "Stop ..." << "停止 ....";
        QTest::newRow("Chinese firmware") << "zh_CN" << "TabPanel" << "Does not support this version of firmware." << "不支持该版本固件。";
        QTest::newRow("Chinese no device") << "zh_CN" << "Marlune" << "No Device ..." << "无设备 ...";
        QTest::newRow("Chinese burning") << "zh_CN" << "Marlune" << "Burning has not finish" << "已煲机但未完成";
        // The translator gives back an empty string for a text it does not know, so getting the
        // same text back shows that the catalogue has an entry for it.
        QTest::newRow("field label stays") << "zh_CN" << "Marlune" << "MaxPointNum: " << "MaxPointNum: ";
        QTest::newRow("Chinese Text tab") << "zh_CN" << "QObject" << "Text" << "文本";
        QTest::newRow("English Start") << "en_US" << "TabPanel" << "Start (Enter)" << "Start (Enter)";
        // Here the empty result is the expected one: there is no entry.
        QTest::newRow("English TabText untranslated") << "en_US" << "TabText" << "TabText" << "";
    }
    void catalogues()
    {
        QFETCH(QString, locale);
        QFETCH(QString, context);
        QFETCH(QString, text);
        QFETCH(QString, translated);
        QTranslator translator;
        // The path starting with a colon is a Qt resource, so the catalogues have to be built into
        // the test program.
        QVERIFY(translator.load(QStringLiteral(":/translations/") + locale, QString(), QString(), QString()));
        // The translator is asked directly and not installed, because tr() would hide a missing
        // entry by returning the source text.
        QCOMPARE(translator.translate(qPrintable(context), qPrintable(text)), translated);
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
