// The English and Chinese catalogues against the code: every text the code translates is in
// both, translated in Chinese, and every button text fits its button in either language.
#include "control/pacing.h"
#include "evaluation/view/tabtext.h"
#include "fakelibrary.h"
#include "logcapture.h"
#include "panels/tabpanel.h"
#include "startup/appcontext.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTranslator>
#include <QXmlStreamReader>

namespace {

// (context, source text) -> translation, with an empty translation for an unfinished entry.
using Catalogue = QMap<QPair<QString, QString>, QString>;

// Reads a .ts file in one pass, keeping the latest context, source and translation and storing
// them when a message ends. A file that cannot be opened gives an empty catalogue, which the test
// then reports as missing texts.
Catalogue readCatalogue(const QString &path)
{
    Catalogue messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return messages;
    QXmlStreamReader xml(&file);
    // A context's name appears once, ahead of its messages, so it has to outlast each of them.
    QString context, source, translation;
    bool unfinished = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1StringView("name")) {
            context = xml.readElementText();
        } else if (xml.isStartElement() && xml.name() == QLatin1StringView("source")) {
            source = xml.readElementText();
        } else if (xml.isStartElement() && xml.name() == QLatin1StringView("translation")) {
            unfinished = xml.attributes().value(QLatin1StringView("type")) == QLatin1StringView("unfinished");
            // Without this option, the child elements that hold plural forms would count as a read
            // error and end the loop early.
            translation = xml.readElementText(QXmlStreamReader::IncludeChildElements); // with plural forms
            translation = translation.trimmed();
        } else if (xml.isEndElement() && xml.name() == QLatin1StringView("message")) {
            // An unfinished entry is stored as empty even if it has some text, so one emptiness
            // check finds both kinds of missing translation.
            messages.insert({context, source}, unfinished ? QString() : translation);
        }
    }
    return messages;
}

} // namespace

class TestCatalogues : public QObject
{
    Q_OBJECT

private slots:
    // Has lupdate extract the texts from the sources into a new file, then compares that with the
    // two kept catalogues in both directions. The key includes the context, so the same words
    // under another class count as a different text.
    void everyTranslatedTextIsInBothCatalogues()
    {
        QTemporaryDir dir;
        const QString fresh = dir.filePath(QStringLiteral("fresh.ts"));
        QProcess lupdate;
        lupdate.start(QStringLiteral(LUPDATE), {QStringLiteral("-silent"), QStringLiteral("-no-obsolete"),
                                                QStringLiteral(MARLUNE_SOURCES), QStringLiteral("-ts"), fresh});
        QVERIFY(lupdate.waitForFinished(60000));
        QCOMPARE(lupdate.exitCode(), 0);
        const Catalogue code = readCatalogue(fresh);
        // Guards the loops below: had lupdate found next to nothing, the first one would pass
        // without checking much.
        QVERIFY(code.size() > 30);
        const Catalogue english = readCatalogue(QStringLiteral(MARLUNE_SOURCES "/translations/en_US.ts"));
        const Catalogue chinese = readCatalogue(QStringLiteral(MARLUNE_SOURCES "/translations/zh_CN.ts"));
        for (auto it = code.begin(); it != code.end(); ++it) {
            const QString where = it.key().first + QStringLiteral(": ") + it.key().second;
            QVERIFY2(english.contains(it.key()), qPrintable(QStringLiteral("not in en_US.ts: ") + where));
            QVERIFY2(chinese.contains(it.key()), qPrintable(QStringLiteral("not in zh_CN.ts: ") + where));
            // Only Chinese must have a translation; an English entry may be empty, since Qt then
            // shows the source text.
            QVERIFY2(!chinese.value(it.key()).isEmpty(), qPrintable(QStringLiteral("untranslated in zh_CN.ts: ") + where));
        }
        // Nothing the code no longer asks for (a text under the wrong context would show here).
        for (const auto &key : english.keys())
            QVERIFY2(code.contains(key), qPrintable(QStringLiteral("unused in en_US.ts: ") + key.first + QStringLiteral(": ") + key.second));
        for (const auto &key : chinese.keys())
            QVERIFY2(code.contains(key), qPrintable(QStringLiteral("unused in zh_CN.ts: ") + key.first + QStringLiteral(": ") + key.second));
    }

    // Each of the five buttons, with every text a button may carry, shows it in full.
    void buttonTextsFit_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("English") << "en_US";
        QTest::newRow("Chinese") << "zh_CN";
    }
    // Runs once per language. It builds the real view over the fake library, puts every possible
    // text on each button in turn and compares the width the button asks for with the width it
    // has.
    void buttonTextsFit()
    {
        QFETCH(QString, locale);
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/translations/") + locale, QString(), QString(), QString()));
        // Must come before the view is built, so that the texts it sets while being constructed
        // are already translated.
        QCoreApplication::installTranslator(&translator);
        FakeLibrary::reset();
        touchlib::bindForTesting(FakeLibrary::api());
        // Makes pauses return at once; the empty function set at the end takes this one away
        // again.
        setPauseFunction([](int) {});
        LogCapture log;
        AppContext context;
        {
            TabText view(nullptr, &context, false);
            view.show();
            const QStringList texts = TabPanel::buttonTexts();
            // Shows that the list holds translated texts; otherwise the Chinese run would only
            // measure English ones.
            QVERIFY(texts.contains(QCoreApplication::translate("TabPanel", "NextStep (F3)")));
            for (const char *name : {"screenshotButton", "initButton", "drawButton", "startButton", "exitButton"}) {
                auto *button = view.panel()->findChild<QToolButton *>(QLatin1StringView(name));
                QVERIFY(button);
                // The width may grow beyond 102 pixels, but the height is fixed at 30.
                QVERIFY(button->width() >= 102 && button->height() == 30);
                const QString own = button->text();
                for (const QString &text : texts) {
                    button->setText(text);
                    // The size hint follows the text just set, while the button's width is still
                    // the one the layout gave it.
                    QVERIFY2(button->sizeHint().width() <= button->width(),
                             qPrintable(QStringLiteral("%1 needs %2 of %3 pixels").arg(text).arg(button->sizeHint().width()).arg(button->width())));
                }
                button->setText(own);
            }
        }
        QCoreApplication::removeTranslator(&translator);
        setPauseFunction({});
        clearRequestList(context);
    }
};

// Widgets need a QApplication, which this macro creates, unlike the GUI-less one.
QTEST_MAIN(TestCatalogues)
#include "tst_catalogues.moc"
